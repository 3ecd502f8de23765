// The daemon in a hostile or unlucky world: a log reader that stops reading, connections that
// never speak or only hold a place, clients that flood, descriptors that run out, frames as long
// as the lights make them, and peers from outside the allowed networks. Each case checks that a
// well-behaved client is still served and that a stop still turns the lights black.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "attack.h"
#include "daemon.h"
#include "lineclient.h"
#include "procfs.h"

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

TEST(Hostile, ConnectionsThatSayNoHelloAreClosedAfterFiveSeconds) {
  CDaemon daemon(CDaemon::TextConfig(1, "clients = 8"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient early(daemon.Port());
  ASSERT_EQ(early.Ask("hello 1"), "hello tiravaned 1");
  // Six that never send a byte and one that talks without saying hello take the other places.
  std::vector<std::unique_ptr<CLineClient>> silent;
  for (int i = 0; i < 6; i++) silent.push_back(std::make_unique<CLineClient>(daemon.Port()));
  CLineClient talker(daemon.Port());
  ASSERT_EQ(talker.Ask("ping"), "error hello expected");
  CLineClient refused(daemon.Port());
  std::string line;
  ASSERT_TRUE(refused.ReadLine(line));
  EXPECT_EQ(line, "error too many clients");

  for (auto& client : silent) EXPECT_TRUE(client->WaitClosed());
  EXPECT_TRUE(talker.WaitClosed());
  CLineClient late(daemon.Port());
  EXPECT_EQ(late.Ask("hello 1"), "hello tiravaned 1");
  EXPECT_EQ(early.Ask("ping"), "ok 0");
  EXPECT_TRUE(Contains(daemon.Stderr(), "dropped: no hello within 5 seconds")) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(Hostile, AClientOfMalformedLinesIsToldTooManyErrorsAndClosed) {
  CDaemon daemon(CDaemon::TextConfig(2));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient good(daemon.Port());
  Serve(good, "1 2 3 4 5 6");
  struct {
    bool hello;
    const char* request;
    const char* error;
  } const cases[] = {
      {true, "rgb 1 1 2 3", "error rgb needs 2 triples, got 3 values"},
      // Requests before hello count as well.
      {false, "ping", "error hello expected"},
  };
  for (const auto& c : cases) {
    CLineClient bad(daemon.Port());
    std::string lines = c.hello ? "hello 1\n" : "";
    for (int i = 0; i < 1000; i++) lines += c.request + std::string("\n");
    // The daemon may close before it has taken all of it.
    bad.Send(lines);
    std::string line;
    if (c.hello) {
      ASSERT_TRUE(bad.ReadLine(line));
      EXPECT_EQ(line, "hello tiravaned 1");
    }
    int errors = 0;
    while (bad.ReadLine(line) && line != "error too many errors") {
      EXPECT_EQ(line, c.error);
      errors++;
    }
    EXPECT_EQ(errors, 256) << c.request;
    EXPECT_EQ(line, "error too many errors") << c.request;
    EXPECT_TRUE(bad.WaitClosed());
  }
  EXPECT_EQ(good.Ask("ping"), "ok 1");
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(Hostile, FloodersOfValidFramesLeaveAGoodClientServed) {
  CDaemon daemon(CDaemon::TextConfig(3));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  std::vector<std::unique_ptr<CLineClient>> flooders;
  std::string burst;
  for (int i = 0; i < 2000; i++) burst += "rgb 0 9 9 9 9 9 9 9 9 9\n";
  for (int i = 0; i < 16; i++) {
    flooders.push_back(std::make_unique<CLineClient>(daemon.Port()));
    ASSERT_EQ(flooders.back()->Ask("hello 1"), "hello tiravaned 1");
    ASSERT_EQ(flooders.back()->Ask("priority 200"), "ok");
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (auto& flooder : flooders)
    threads.emplace_back([&stop, &burst, client = flooder.get()] {
      while (!stop && client->Send(burst)) {
      }
    });
  CLineClient good(daemon.Port());
  Serve(good, "1 2 3 4 5 6 7 8 9");
  for (int i = 0; i < 50; i++) ASSERT_EQ(good.Ask("rgb 1 1 2 3 4 5 6 7 8 9"), "ok") << i;
  EXPECT_EQ(good.Ask("ping"), "ok 1");
  // A stop while they still flood: the daemon never waits for them, yet it must notice it.
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_EQ(daemon.Lines().back(), "out 0,0,0 0,0,0 0,0,0");
  stop = true;
  for (auto& flooder : flooders) shutdown(flooder->Fd(), SHUT_RDWR);
  for (std::thread& thread : threads) thread.join();
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

TEST(Hostile, OutOfDescriptorsTheListenerWaitsInsteadOfSpinning) {
  CDaemon daemon(CDaemon::TextConfig(1));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient served(daemon.Port());
  ASSERT_EQ(served.Ask("hello 1"), "hello tiravaned 1");
  // Every descriptor the daemon may have is taken: the next accept fails.
  rlimit before = {}, tight = {};
  ASSERT_EQ(prlimit(daemon.Pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  const int inuse = OpenDescriptors(daemon.Pid());
  ASSERT_GT(inuse, 0);
  tight.rlim_cur = rlim_t(inuse);
  tight.rlim_max = before.rlim_max;
  ASSERT_EQ(prlimit(daemon.Pid(), RLIMIT_NOFILE, &tight, nullptr), 0);

  std::vector<std::unique_ptr<CLineClient>> waiting;
  for (int i = 0; i < 4; i++) {
    waiting.push_back(std::make_unique<CLineClient>(daemon.Port()));
    ASSERT_TRUE(waiting.back()->Send("hello 1\n"));
  }
  // The loop goes on serving while the listener waits, and waiting costs next to nothing: a
  // loop that tried again at once would burn the half second.
  for (int i = 0; i < 50; i++) ASSERT_EQ(served.Ask("ping"), "ok 0");
  const long cpu = CpuTicks(daemon.Pid());
  usleep(500000);
  EXPECT_LT(CpuTicks(daemon.Pid()) - cpu, sysconf(_SC_CLK_TCK) / 10);
  EXPECT_EQ(served.Ask("ping"), "ok 0");
  // One line for the whole episode, however many attempts it took.
  const std::string log = daemon.Stderr();
  EXPECT_EQ(CountOf(log, "Too many open files"), 1) << log;

  // Descriptors back: the waiting connections are taken and answered.
  ASSERT_EQ(prlimit(daemon.Pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  std::string line;
  for (auto& client : waiting) {
    ASSERT_TRUE(client->ReadLine(line));
    EXPECT_EQ(line, "hello tiravaned 1");
  }
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(Hostile, ALoopOfConnectionsLeavesAShortLog) {
  CDaemon daemon(CDaemon::TextConfig(1));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  for (int i = 0; i < 300; i++) {
    CLineClient client(daemon.Port());
    ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1") << i;
  }
  CLineClient last(daemon.Port());
  ASSERT_EQ(last.Ask("hello 1"), "hello tiravaned 1");
  // A burst is logged one by one; the rest waits for the summary at the end of 10 seconds.
  const std::string log = daemon.Stderr();
  EXPECT_EQ(CountOf(log, " connected from ") + CountOf(log, " dropped: "), 10) << log;
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(Hostile, PeersFromOutsideTheAllowedNetworksAreClosedAtOnce) {
  // 127.0.0.2 may connect; 127.0.0.1, loopback too, may not.
  CDaemon daemon(CDaemon::TextConfig(1, "allow = 127.0.0.2/32 ::1"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  for (int i = 0; i < 20; i++) {
    CLineClient stranger(daemon.Port());
    ASSERT_TRUE(stranger.Ok());
    stranger.Send("hello 1\n");
    std::string line;
    EXPECT_FALSE(stranger.ReadLine(line)) << line;
  }
  CLineClient allowed(daemon.Port(), "127.0.0.2");
  ASSERT_TRUE(allowed.Ok());
  EXPECT_EQ(allowed.Ask("hello 1"), "hello tiravaned 1");
  // The first few are logged one by one; the rest wait to be told in one summary line.
  EXPECT_EQ(CountOf(daemon.Stderr(), "not allowed"), 10) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

// Connections from 127.0.0.2 that hold every place: each one the daemon closes comes back at
// once. hello: what a new one says first; drip: one byte it then sends every half second, of a
// line it never ends ("" for none: it stays silent).
void HoldPlaces(int port, size_t count, const char* hello, const char* drip,
                SAttackShared& shared) {
  std::vector<std::unique_ptr<CLineClient>> held(count);
  const std::string line = drip;
  auto next = std::chrono::steady_clock::now();
  for (size_t step = 0; !shared.stop; step++) {
    std::vector<pollfd> fds;
    for (auto& client : held) {
      if (!client || !client->Ok()) {
        client = std::make_unique<CLineClient>(port, "127.0.0.2");
        if (client->Ok()) client->Send(hello);
        shared.count++;
      }
      fds.push_back({client->Fd(), POLLIN, 0});
    }
    if (!line.empty() && std::chrono::steady_clock::now() >= next) {
      for (auto& client : held) client->Send(line.substr(step % line.size(), 1));
      next += std::chrono::milliseconds(500);
    }
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (size_t i = 0; i < fds.size(); i++) {
      char buffer[4096];
      if (fds[i].revents && recv(fds[i].fd, buffer, sizeof(buffer), MSG_DONTWAIT) <= 0)
        held[i].reset();
    }
  }
}

struct SHoldCase {
  const char* name;
  size_t count;
  const char* hello;
  const char* drip;
};

class HoldersTest : public testing::TestWithParam<SHoldCase> {};

TEST_P(HoldersTest, AGoodClientGetsInWithinASecondEveryTime) {
  CDaemon daemon(CDaemon::TextConfig(1, "silence = 60"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int port = daemon.Port();
  const SHoldCase hold = GetParam();
  CAttack attack([port, hold](SAttackShared& shared) {
    HoldPlaces(port, hold.count, hold.hello, hold.drip, shared);
  });
  // Every place taken, and some of the holders past their first seconds.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // For 20 s, a client comes every second, says hello, shows a colour and leaves.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; std::chrono::steady_clock::now() < end; i++) {
    const auto start = std::chrono::steady_clock::now();
    CLineClient good(port);
    ASSERT_EQ(good.Ask("hello 1"), "hello tiravaned 1") << i;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << i;
    EXPECT_EQ(good.Ask("rgb 1 " + std::to_string(1 + i) + " 2 3"), "ok") << i;
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
  }
  EXPECT_GT(attack.Count(), static_cast<long>(hold.count));
  // The places given up are counted in the connection lines' summaries.
  const std::string log = daemon.Stderr();
  EXPECT_TRUE(Contains(log, " made room\n"))
      << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  // A stop while they hold on ends the daemon, with the lights black.
  EXPECT_EQ(daemon.Stop(), 0);
  const std::vector<std::string> lines = daemon.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "out 0,0,0");
}

INSTANTIATE_TEST_SUITE_P(Places, HoldersTest,
                         testing::Values(SHoldCase{"SilentReconnectors", 64, "", ""},
                                         SHoldCase{"Drippers", 70, "hello 1\n", "lights"}),
                         [](const testing::TestParamInfo<SHoldCase>& info) {
                           return info.param.name;
                         });

}  // namespace
