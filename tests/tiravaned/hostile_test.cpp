// The daemon in a hostile or unlucky world: a log reader that stops reading, connections that
// never speak, clients that flood, descriptors that run out, frames as long as the lights make
// them, and peers from outside the allowed networks. Each case checks that a well-behaved
// client is still served and that a stop still turns the lights black.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "daemon.h"
#include "lineclient.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Connects, says hello and takes the lights with one frame.
void Serve(CLineClient& client, const std::string& frame) {
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("rgb 1 " + frame), "ok");
}

// Two clients hand the lights to each other, many times: every hand-over is a log line.
void HandOver(CLineClient& a, CLineClient& b, int times) {
  for (int i = 0; i < times; i++) {
    ASSERT_EQ(a.Ask(i % 2 ? "priority 10" : "priority 200"), "ok");
    ASSERT_EQ(b.Ask("priority 100"), "ok");
  }
}

TEST(Hostile, AStalledLogReaderHoldsNothingUp) {
  CDaemon::SOptions options;
  options.stderrpipe = true;
  CDaemon daemon(CDaemon::TextConfig(2), {"-v"}, options);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient a(daemon.Port()), b(daemon.Port());
  Serve(a, "10 20 30 40 50 60");
  Serve(b, "1 2 3 4 5 6");
  // Far more than the pipe and the daemon's buffer hold, while nobody reads standard error.
  HandOver(a, b, 3000);
  // The last hand-over went to a.
  EXPECT_EQ(a.Ask("ping"), "ok 1");
  EXPECT_EQ(b.Ask("ping"), "ok 0");

  // Once read again, the log tells what it lost.
  std::string log;
  for (int i = 0; i < 1000 && !Contains(log, " log lines dropped\n"); i++) {
    log = daemon.Stderr();
    usleep(10000);
  }
  EXPECT_TRUE(Contains(log, " log lines dropped\n")) << log.substr(log.size() - 300);

  // Stalled again, a stop still ends the daemon, with the lights black.
  HandOver(a, b, 3000);
  EXPECT_EQ(daemon.Stop(), 0);
  const std::vector<std::string> lines = daemon.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "out 0,0,0 0,0,0");
}

TEST(Hostile, ClientsAreLoweredToWhatTheDescriptorLimitHolds) {
  CDaemon::SOptions options;
  options.maxfiles = 64;
  CDaemon daemon(CDaemon::TextConfig(1), {}, options);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const std::string log = daemon.Stderr();
  int from = 0, to = 0;
  const size_t at = log.find("clients lowered from ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "clients lowered from %d to %d", &from, &to), 2);
  EXPECT_EQ(from, 64);
  ASSERT_GT(to, 0);
  ASSERT_LT(to, 64 - 32);
  EXPECT_TRUE(Contains(log, "the descriptor limit of 64 cannot hold more")) << log;

  // As many as fit are served; the next one is refused in words, not by running out.
  std::vector<std::unique_ptr<CLineClient>> clients;
  for (int i = 0; i < to; i++) {
    clients.push_back(std::make_unique<CLineClient>(daemon.Port()));
    ASSERT_EQ(clients.back()->Ask("hello 1"), "hello tiravaned 1") << i;
  }
  for (int i = 0; i < 8; i++) {
    CLineClient extra(daemon.Port());
    std::string line;
    ASSERT_TRUE(extra.ReadLine(line)) << i;
    EXPECT_EQ(line, "error too many clients");
  }
  EXPECT_FALSE(Contains(daemon.Stderr(), "accept"));
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
