// The colour steps and the delay of outputs inside the real daemon, read back from text outputs:
// white balance, brightness, current limit, gamma, the white split and channel order on the
// bytes; a delayed output gets every frame in order, and a stop turns it black at once, dropping
// what waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon.h"
#include "lineclient.h"

namespace {

std::string Output(const std::string& name, int leds, const std::string& keys) {
  return "[output " + name + "]\ntype = text\nfile = @DIR@/" + name +
         ".txt\nleds = " + std::to_string(leds) + "\n" + keys;
}

std::string Light(const std::string& name, const std::string& output, const std::string& leds) {
  return "[light " + name + "]\noutput = " + output + "\nleds = " + leds +
         "\nhscan = 0 1\nvscan = 0 1\n";
}

std::unique_ptr<CLineClient> Connect(CDaemon& daemon) {
  auto client = std::make_unique<CLineClient>(daemon.Port());
  EXPECT_EQ(client->Ask("hello 1"), "hello tiravaned 1");
  EXPECT_EQ(client->Ask("priority 1"), "ok");
  return client;
}

TEST(OutputSteps, EveryOutputAppliesItsOwnSteps) {
  CDaemon daemon(Output("plain", 1, "") +
                 Output("balanced", 1, "white = 1 1 0.5\nbrightness = 0.5\ngamma = 2\n") +
                 Output("limited", 10, "limit = 240\n") +
                 Output("ordered", 1, "white = 1 0.5 0\norder = bgr\n") +
                 Output("rgbw", 2, "order = grbw\nwhite_led = 255 204 153\n") +
                 Light("a", "plain", "0") + Light("b", "balanced", "0") +
                 Light("c", "limited", "0-9") + Light("d", "ordered", "0") +
                 Light("e", "rgbw", "0") + Light("f", "rgbw", "1"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  ASSERT_EQ(
      client->Ask("rgb 1 255 255 255 255 255 255 255 255 255 200 200 200 255 255 255 100 200 200"),
      "ok");
  auto is = [](const std::string& expected) {
    return [expected](const std::string& line) { return line == expected; };
  };
  EXPECT_TRUE(daemon.WaitForLine(is("plain 255,255,255"), nullptr, 10000, "plain.txt"));
  EXPECT_TRUE(daemon.WaitForLine(is("balanced 64,64,16"), nullptr, 10000, "balanced.txt"));
  std::string limited = "limited";
  for (int i = 0; i < 10; i++) limited += " 102,102,102";
  EXPECT_TRUE(daemon.WaitForLine(is(limited), nullptr, 10000, "limited.txt"));
  EXPECT_TRUE(daemon.WaitForLine(is("ordered 0,100,200"), nullptr, 10000, "ordered.txt"));
  // A warm white LED: full white is white alone but for the green and blue it lacks.
  EXPECT_TRUE(
      daemon.WaitForLine(is("rgbw 51,0,102,255 120,0,140,100"), nullptr, 10000, "rgbw.txt"));
}

TEST(OutputSteps, ADelayedOutputGetsEveryFrameInOrder) {
  CDaemon daemon(Output("late", 1, "delay = 0.2\n") + Light("a", "late", "0"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  for (int i = 1; i <= 30; i++) {
    const std::string v = std::to_string(i);
    ASSERT_EQ(client->Ask("rgb 1 " + v + " " + v + " " + v), "ok");
  }
  ASSERT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "late 30,30,30"; }, nullptr,
                                 10000, "late.txt"));
  std::vector<std::string> frames;
  for (const std::string& line : daemon.Lines("late.txt"))
    if (line != "late 0,0,0") frames.push_back(line);
  ASSERT_EQ(frames.size(), 30u);
  for (int i = 1; i <= 30; i++) {
    const std::string v = std::to_string(i);
    EXPECT_EQ(frames[i - 1], "late " + v + "," + v + "," + v);
  }
}

TEST(OutputSteps, AStopTurnsADelayedOutputBlackAtOnce) {
  CDaemon daemon(Output("late", 1, "delay = 10\n") + Light("a", "late", "0"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  ASSERT_EQ(client->Ask("rgb 1 255 0 0"), "ok");
  // Status 0, not the SIGKILL the helper sends after 10 s.
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
  const std::vector<std::string> lines = daemon.Lines("late.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "late 0,0,0");
  for (const std::string& line : lines) EXPECT_EQ(line, "late 0,0,0");
}

}  // namespace
