// tiravaned as a real process over loopback: the protocol session, priorities and hand-over,
// the fade to black, the loop asleep until its next deadline, the stop signal and configuration
// errors.
#include "daemon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "lineclient.h"
#include "procfs.h"

namespace {

std::function<bool(const std::string&)> Is(const std::string& expected) {
  return [expected](const std::string& line) { return line == expected; };
}

// A client past the handshake.
std::unique_ptr<CLineClient> Connect(CDaemon& daemon, int priority = 128) {
  auto client = std::make_unique<CLineClient>(daemon.Port());
  EXPECT_EQ(client->Ask("hello 1"), "hello tiravaned 1");
  EXPECT_EQ(client->Ask("priority " + std::to_string(priority)), "ok");
  return client;
}

TEST(DaemonTest, ProtocolSession) {
  CDaemon daemon(CDaemon::TextConfig(2));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  // The daemon starts with its lights black.
  EXPECT_TRUE(daemon.WaitForLine(Is("out 0,0,0 0,0,0")));

  CLineClient client(daemon.Port());
  ASSERT_TRUE(client.Ok());
  EXPECT_EQ(client.Ask("lights"), "error hello expected");
  EXPECT_EQ(client.Ask("hello 7"), "error unsupported protocol version 7");
  EXPECT_EQ(client.Ask("hello 1"), "hello tiravaned 1");

  ASSERT_EQ(client.Ask("lights"), "lights 2");
  std::string line;
  ASSERT_TRUE(client.ReadLine(line));
  EXPECT_EQ(line, "light l0 0 0.5 0 1");
  ASSERT_TRUE(client.ReadLine(line));
  EXPECT_EQ(line, "light l1 0.5 1 0 1");

  EXPECT_EQ(client.Ask("ping"), "ok 0");
  EXPECT_EQ(client.Ask("priority 100"), "ok");
  EXPECT_EQ(client.Ask("rgb 1 255 0 0 0 0 255"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 255,0,0 0,0,255")));
  EXPECT_EQ(client.Ask("ping"), "ok 1");

  // rgb 0 has no reply, so the next answer is the ping's; errors keep the connection.
  EXPECT_EQ(client.Ask("rgb 0 1 2 3 4 5 6\r\nping"), "ok 1");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 1,2,3 4,5,6")));
  EXPECT_EQ(client.Ask("rgb 0 1 2 3"), "error rgb needs 2 triples, got 3 values");
  EXPECT_EQ(client.Ask("ping"), "ok 1");
}

TEST(DaemonTest, LightRegionsReadBackExactly) {
  // Edges that agree in their first six digits must still come out distinct and in order.
  CDaemon daemon(
      "[output o]\ntype = text\nleds = 1\nfile = @DIR@/out.txt\n"
      "[light l]\noutput = o\nleds = 0\nhscan = 0.1234561 0.1234562\nvscan = 0.0000001 1\n");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  EXPECT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("lights"), "lights 1");
  std::string line;
  ASSERT_TRUE(client.ReadLine(line));
  EXPECT_EQ(line, "light l 0.1234561 0.1234562 1e-07 1");
}

TEST(DaemonTest, LineLimitFollowsTheLights) {
  // 6,000 lights: the brightest frame is "rgb 1" and 18,000 times " 255", far beyond 64 KiB.
  const int lights = 6000;
  CDaemon daemon(CDaemon::TextConfig(lights));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  EXPECT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  std::string frame = "rgb 1", shown = "out";
  for (int i = 0; i < lights; i++) {
    frame += " 255 255 255";
    shown += " 255,255,255";
  }
  // With the "\r" a client may put before the newline, too.
  EXPECT_EQ(client.Ask(frame + "\r"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is(shown)));
  EXPECT_EQ(client.Ask("ping"), "ok 1");

  // A line longer than the brightest frame is still a broken stream.
  client.Send(frame + std::string(16, ' ') + "\n");
  std::string line;
  ASSERT_TRUE(client.ReadLine(line));
  EXPECT_EQ(line, "error line too long");
  EXPECT_TRUE(client.WaitClosed());
}

TEST(DaemonTest, LowerNumberWinsAndHandsOverOnDisconnect) {
  CDaemon daemon(CDaemon::TextConfig(1));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto low = Connect(daemon, 200);
  auto high = Connect(daemon, 10);

  EXPECT_EQ(low->Ask("rgb 1 1 1 1"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 1,1,1")));
  EXPECT_EQ(high->Ask("rgb 1 2 2 2"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 2,2,2")));
  EXPECT_EQ(low->Ask("rgb 1 3 3 3"), "ok");
  EXPECT_EQ(high->Ask("ping"), "ok 1");
  EXPECT_EQ(low->Ask("ping"), "ok 0");

  high.reset();
  // The other source takes over at once with its latest colours.
  EXPECT_TRUE(daemon.WaitForLine(Is("out 3,3,3")));
  EXPECT_EQ(low->Ask("ping"), "ok 1");
}

TEST(DaemonTest, TheEarlierSourceKeepsTheLightsOnATie) {
  CDaemon daemon(CDaemon::TextConfig(1));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto first = Connect(daemon, 50);
  auto second = Connect(daemon, 50);
  EXPECT_EQ(first->Ask("rgb 1 1 1 1"), "ok");
  EXPECT_EQ(second->Ask("rgb 1 2 2 2"), "ok");
  EXPECT_EQ(first->Ask("rgb 1 3 3 3"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 3,3,3")));
  EXPECT_EQ(first->Ask("ping"), "ok 1");
  EXPECT_EQ(second->Ask("ping"), "ok 0");
  for (const std::string& line : daemon.Lines()) EXPECT_NE(line, "out 2,2,2");

  // A better number takes the lights from the earlier source.
  EXPECT_EQ(second->Ask("priority 49"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 2,2,2")));
  EXPECT_EQ(second->Ask("ping"), "ok 1");
}

TEST(DaemonTest, ASilentSourceHandsOver) {
  CDaemon daemon(CDaemon::TextConfig(1, "silence = 0.3"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto low = Connect(daemon, 200);
  auto high = Connect(daemon, 10);
  EXPECT_EQ(high->Ask("rgb 1 9 9 9"), "ok");
  EXPECT_EQ(high->Ask("ping"), "ok 1");

  // The low one keeps sending; once the high one has been silent long enough, it shows.
  bool shown = false;
  for (int i = 0; i < 1000 && !shown; i++) {
    ASSERT_EQ(low->Ask("rgb 1 5 5 5"), "ok");
    shown = low->Ask("ping") == "ok 1";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(shown);
  EXPECT_TRUE(daemon.WaitForLine(Is("out 5,5,5")));
  EXPECT_EQ(high->Ask("ping"), "ok 0");

  // Sending again makes it a source again, and it wins again.
  EXPECT_EQ(high->Ask("rgb 1 7 7 7"), "ok");
  EXPECT_EQ(high->Ask("ping"), "ok 1");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 7,7,7")));
}

TEST(DaemonTest, FadesToBlackWithoutASource) {
  CDaemon daemon(CDaemon::TextConfig(2, "silence = 0.2\nfade = 2"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  EXPECT_EQ(client->Ask("rgb 1 200 100 0 0 0 50"), "ok");
  ASSERT_TRUE(daemon.WaitForLine(Is("out 200,100,0 0,0,50")));
  daemon.SkipLines();
  // Silence alone ends the source: the client stays connected.
  ASSERT_TRUE(daemon.WaitForLine(Is("out 0,0,0 0,0,0")));
  EXPECT_EQ(client->Ask("ping"), "ok 0");

  // Each step is no brighter than the one before, and the steps keep the colours' proportions.
  std::vector<std::string> lines = daemon.Lines();
  int previous = 200, steps = 0;
  for (const std::string& line : lines) {
    int r, g, b, r2, g2, b2;
    if (std::sscanf(line.c_str(), "out %d,%d,%d %d,%d,%d", &r, &g, &b, &r2, &g2, &b2) != 6)
      continue;
    if (r == 200 || r == 0) continue;
    steps++;
    EXPECT_LE(r, previous);
    EXPECT_NEAR(g * 2, r, 2);
    EXPECT_EQ(b, 0);
    previous = r;
  }
  EXPECT_GT(steps, 0);
}

TEST(DaemonTest, TheFadeTakesItsConfiguredTimeInStepsOf20Ms) {
  // A fade of 0.3 s has room for at most 14 steps between the colour and black; one that ran
  // longer than configured would show more.
  CDaemon daemon(CDaemon::TextConfig(1, "silence = 0.1\nfade = 0.3"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  EXPECT_EQ(client->Ask("rgb 1 250 250 250"), "ok");
  ASSERT_TRUE(daemon.WaitForLine(Is("out 250,250,250")));
  daemon.SkipLines();
  ASSERT_TRUE(daemon.WaitForLine(Is("out 0,0,0")));
  int steps = 0;
  for (const std::string& line : daemon.Lines())
    if (line != "out 250,250,250" && line != "out 0,0,0") steps++;
  EXPECT_GT(steps, 0);
  EXPECT_LE(steps, 14);
}

TEST(DaemonTest, TheLoopSleepsUntilItsNextDeadline) {
  // Each frame makes the client the source for half a second: the hand-over is the one deadline
  // the loop has, and it sleeps until it. Four short waits rather than one long one, as a wait
  // cut short spins most near its end.
  CDaemon daemon(CDaemon::TextConfig(1, "silence = 0.5\nfade = 0"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  const long cpu = CpuTicks(daemon.Pid());
  for (int i = 1; i <= 4; i++) {
    EXPECT_EQ(client->Ask("rgb 1 " + std::to_string(i) + " 0 0"), "ok");
    ASSERT_TRUE(daemon.WaitForLine(Is("out " + std::to_string(i) + ",0,0")));
    ASSERT_TRUE(daemon.WaitForLine(Is("out 0,0,0")));
  }
  // 2 % of the two seconds: far more than four frames and four hand-overs take.
  EXPECT_LT(CpuTicks(daemon.Pid()) - cpu, sysconf(_SC_CLK_TCK) * 2 / 50);
}

TEST(DaemonTest, StopTurnsTheLightsBlackAndExitsZero) {
  CDaemon daemon(CDaemon::TextConfig(3, "fade = 100"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  EXPECT_EQ(client->Ask("rgb 1 1 2 3 4 5 6 7 8 9"), "ok");
  ASSERT_TRUE(daemon.WaitForLine(Is("out 1,2,3 4,5,6 7,8,9")));
  EXPECT_EQ(daemon.Stop(), 0);
  std::vector<std::string> lines = daemon.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "out 0,0,0 0,0,0 0,0,0");
  EXPECT_TRUE(client->WaitClosed());
}

class DaemonSignalTest : public testing::TestWithParam<int> {};

TEST_P(DaemonSignalTest, StopsToo) {
  CDaemon daemon(CDaemon::TextConfig(1));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  EXPECT_EQ(client->Ask("rgb 1 1 2 3"), "ok");
  ASSERT_TRUE(daemon.WaitForLine(Is("out 1,2,3")));
  kill(daemon.Pid(), GetParam());
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_EQ(daemon.Lines().back(), "out 0,0,0");
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Sigint" : "Sigterm");
                         });

TEST(DaemonTest, RestartsOnTheSamePort) {
  CDaemon daemon(CDaemon::TextConfig(1));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.Port();
  auto client = Connect(daemon);
  ASSERT_TRUE(daemon.Restart()) << daemon.Stderr();
  EXPECT_EQ(daemon.Port(), port);
  EXPECT_TRUE(client->WaitClosed());
  auto again = Connect(daemon);
  EXPECT_EQ(again->Ask("ping"), "ok 0");
}

TEST(DaemonTest, OutputsGetGammaOrderAndLedRanges) {
  CDaemon daemon(R"([output strip]
type = text
file = @DIR@/strip.txt
leds = 5
order = bgr
gamma = 2

[light a]
output = strip
leds = 0-1
hscan = 0 0.5
vscan = 0 1

[light b]
output = strip
leds = 3
hscan = 0.5 1
vscan = 0 1
)");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  EXPECT_EQ(client->Ask("rgb 1 255 128 0 0 0 16"), "ok");
  EXPECT_TRUE(daemon.WaitForLine(Is("strip 0,64,255 0,64,255 0,0,0 1,0,0 0,0,0"), nullptr, 10000,
                                 "strip.txt"));
}

TEST(DaemonTest, BurstsEndOnTheNewestFrame) {
  // A rate-limited output, so that most frames of the burst come too early for it.
  CDaemon daemon(R"([output out]
type = text
file = @DIR@/out.txt
leds = 1
rate = 5

[light l]
output = out
leds = 0
hscan = 0 1
vscan = 0 1
)");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  std::string burst;
  for (int i = 1; i < 200; i++) burst += "rgb 0 0 0 " + std::to_string(i) + "\n";
  EXPECT_EQ(client->Ask(burst + "rgb 1 0 0 200"), "ok");
  EXPECT_EQ(client->Ask("ping"), "ok 1");
  EXPECT_TRUE(daemon.WaitForLine(Is("out 0,0,200")));
}

TEST(DaemonTest, ListensOnAHostName) {
  CDaemon daemon(CDaemon::TextConfig(1), {"-l", "localhost:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  EXPECT_NE(daemon.Stderr().find("listening on 127.0.0.1:"), std::string::npos) << daemon.Stderr();
  auto client = Connect(daemon);
  EXPECT_EQ(client->Ask("ping"), "ok 0");
}

TEST(DaemonTest, WarnsOfLedsThatNoLightOrTwoLightsSet) {
  CDaemon daemon(
      "[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 6\n"
      "[light a]\noutput = out\nleds = 0-2\nhscan = 0 1\nvscan = 0 1\n"
      "[light b]\noutput = out\nleds = 2\nhscan = 0 1\nvscan = 0 1\n");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  EXPECT_NE(daemon.Stderr().find("tiravaned: warning: output out: LEDs 3-5 are set by no light\n"),
            std::string::npos)
      << daemon.Stderr();
  EXPECT_NE(
      daemon.Stderr().find("tiravaned: warning: output out: LED 2 is set by more than one light\n"),
      std::string::npos)
      << daemon.Stderr();
}

struct SBadStart {
  std::string config;
  std::vector<std::string> args;
  std::string error;  // expected in standard error
};

void PrintTo(const SBadStart& b, std::ostream* out) { *out << b.error; }

class DaemonStartErrorTest : public testing::TestWithParam<SBadStart> {};

TEST_P(DaemonStartErrorTest, ExitsOneWithTheReason) {
  CDaemon daemon(GetParam().config, GetParam().args);
  EXPECT_FALSE(daemon.Ok());
  EXPECT_EQ(daemon.Stop(), 1);
  std::string config = daemon.Dir() + "/tiravaned.conf";
  std::string expected = GetParam().error;
  size_t at = expected.find("@CONF@");
  if (at != std::string::npos) expected.replace(at, 6, config);
  EXPECT_NE(daemon.Stderr().find(expected), std::string::npos) << daemon.Stderr();
}

const char kOneLight[] = "[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n";
// A label longer than 63 characters fails in the resolver itself: no query leaves the machine.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";

INSTANTIATE_TEST_SUITE_P(
    Table, DaemonStartErrorTest,
    testing::Values(
        SBadStart{std::string("[output o]\ntype = lamp\nleds = 1\n") + kOneLight,
                  {},
                  "tiravaned: error: @CONF@:2: unknown output type lamp"},
        SBadStart{
            std::string("[output o]\ntype = text\nleds = 1\nfile = -\nport = 7\n") + kOneLight,
            {},
            "tiravaned: error: @CONF@:5: unknown key port for an output of type text"},
        SBadStart{
            std::string("[output o]\ntype = text\nleds = 1\nfile = /nonexistent/x\n") + kOneLight,
            {},
            "tiravaned: error: @CONF@:4: cannot write /nonexistent/x: No such file"},
        SBadStart{std::string("[output o]\ntype = text\nleds = 1\n") + kOneLight,
                  {"-l", kUnresolvable + ":1"},
                  "cannot listen on " + kUnresolvable + ":1"},
        SBadStart{std::string("[output o]\ntype = text\nleds = 1\n") + kOneLight,
                  {"-c", "/dev/zero"},
                  "tiravaned: error: cannot read /dev/zero: not a regular file"},
        SBadStart{std::string("[output o]\ntype = text\nleds = 1\n") + kOneLight,
                  {"-x"},
                  "usage: tiravaned [-c FILE] [-l ADDRESS:PORT] [-w ADDRESS:PORT|off] [-v]"},
        SBadStart{std::string("[output o]\ntype = text\nleds = 1\n") + kOneLight,
                  {"-w", "on"},
                  "tiravaned: error: -w needs ADDRESS:PORT, the port 0 to 65535, or off, not on"}));

}  // namespace
