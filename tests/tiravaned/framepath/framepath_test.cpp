// The output pacing as a schedule: lights and ticks at given times in, what each output was shown
// and when, and the next deadline out. A recording output stands in for a device.
#include "framepath/framepath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "tempdir.h"

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Records each frame with its time; its own timed work is due at nexttick.
class CRecordingOutput : public COutput {
 public:
  explicit CRecordingOutput(std::vector<std::pair<int64_t, int>>& shown)
      : COutput("rec", 1), m_shown(shown) {}
  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override {
    m_shown.push_back({nowus, rgb[0]});
  }
  int64_t NextTick() const override { return nexttick; }
  void Tick(int64_t nowus) override {
    ticks.push_back(nowus);
    nexttick = kNever;
  }

  int64_t nexttick = kNever;
  std::vector<int64_t> ticks;

 private:
  std::vector<std::pair<int64_t, int>>& m_shown;
};

struct SStep {
  int grey;  // lights shown at nowus, or -1 for a tick only
  int64_t nowus;
  std::vector<std::pair<int64_t, int>> shown;  // all frames the output got so far
  int64_t deadlineus;
};

// Runs the steps against one recording output with the given rate interval and delay.
void RunSteps(int64_t intervalus, int64_t delayus, const std::vector<SStep>& steps) {
  std::vector<std::pair<int64_t, int>> shown;
  CFramePath pacing;
  CLedMap map(1, "rgb", 1.0);
  map.Map(0, 0, 0);
  pacing.Add(std::make_unique<CRecordingOutput>(shown), std::move(map), intervalus, delayus);
  for (size_t i = 0; i < steps.size(); i++) {
    const SStep& step = steps[i];
    if (step.grey >= 0)
      pacing.Show(std::vector<uint8_t>(3, static_cast<uint8_t>(step.grey)), step.nowus);
    else
      pacing.OnTick(step.nowus);
    EXPECT_EQ(shown, step.shown) << "step " << i;
    EXPECT_EQ(pacing.NextDeadline(), step.deadlineus) << "step " << i;
  }
}

TEST(FramePath, DelayHoldsEveryFrameForItsTimeInOrder) {
  const int64_t t = 1000000;
  RunSteps(0, 100000,
           {
               {1, t, {}, t + 100000},
               {2, t + 30000, {}, t + 100000},
               {-1, t + 99999, {}, t + 100000},
               {-1, t + 100000, {{t + 100000, 1}}, t + 130000},
               {3, t + 120000, {{t + 100000, 1}}, t + 130000},
               // A late wake-up sends everything due, oldest first.
               {-1, t + 250000, {{t + 100000, 1}, {t + 250000, 2}, {t + 250000, 3}}, kNever},
           });
}

TEST(FramePath, RateLimitActsAfterTheDelay) {
  const int64_t t = 1000000;
  RunSteps(50000, 100000,
           {
               {1, t, {}, t + 100000},
               {2, t + 10000, {}, t + 100000},
               {3, t + 20000, {}, t + 100000},
               {-1, t + 100000, {{t + 100000, 1}}, t + 110000},
               // Frame 2 leaves the delay within the interval and waits for the rate limit ...
               {-1, t + 110000, {{t + 100000, 1}}, t + 120000},
               // ... where frame 3 takes its place.
               {-1, t + 120000, {{t + 100000, 1}}, t + 150000},
               {-1, t + 150000, {{t + 100000, 1}, {t + 150000, 3}}, kNever},
           });
}

TEST(FramePath, LedFramesTakeTheColourStepsAndSkipTheDelay) {
  std::vector<std::pair<int64_t, int>> shown;
  CFramePath pacing;
  SCorrection half;
  half.brightness = 0.5;
  CLedMap map(1, "grb", 1.0, half);
  map.Map(0, 0, 0);
  pacing.Add(std::make_unique<CRecordingOutput>(shown), std::move(map), 0, 100000);
  pacing.Show({200, 200, 200}, 1000);
  // Green first, at half brightness, at once; the frame the delay held is dropped.
  pacing.ShowLeds({{200, 100, 0}}, 2000);
  EXPECT_EQ(shown, (std::vector<std::pair<int64_t, int>>{{2000, 50}}));
  EXPECT_EQ(pacing.NextDeadline(), kNever);
  pacing.OnTick(200000);
  EXPECT_EQ(shown.size(), 1u);
}

TEST(FramePath, StopSendsBlackAtOnceAndDropsDelayedFrames) {
  std::vector<std::pair<int64_t, int>> shown;
  CFramePath pacing;
  CLedMap map(1, "rgb", 1.0);
  map.Map(0, 0, 0);
  pacing.Add(std::make_unique<CRecordingOutput>(shown), std::move(map), 0, 10000000);
  pacing.Show({200, 200, 200}, 1000);
  pacing.Show({100, 100, 100}, 2000);
  EXPECT_TRUE(shown.empty());
  pacing.Shutdown(3000);
  EXPECT_EQ(shown, (std::vector<std::pair<int64_t, int>>{{3000, 0}}));
  EXPECT_EQ(pacing.NextDeadline(), kNever);
  pacing.OnTick(20000000);
  EXPECT_EQ(shown.size(), 1u);
}

TEST(FramePath, RateLimitHoldsOnlyTheNewestFrame) {
  // From a clock reading well past the start: the first frame finds no interval running.
  const int64_t t = 1000000;
  RunSteps(100000, 0,
           {
               {1, t, {{t, 1}}, kNever},
               // Within the interval: held until 100 ms; a newer frame replaces the held one.
               {2, t + 50000, {{t, 1}}, t + 100000},
               {3, t + 70000, {{t, 1}}, t + 100000},
               {-1, t + 99999, {{t, 1}}, t + 100000},
               {-1, t + 100000, {{t, 1}, {t + 100000, 3}}, kNever},
               // After a quiet spell a frame goes out at once.
               {4, t + 250000, {{t, 1}, {t + 100000, 3}, {t + 250000, 4}}, kNever},
           });
}

TEST(FramePath, OutputsTimedWorkRunsWhenDue) {
  std::vector<std::pair<int64_t, int>> shown;
  auto owned = std::make_unique<CRecordingOutput>(shown);
  CRecordingOutput& output = *owned;
  output.nexttick = 5000;
  CFramePath pacing;
  pacing.Add(std::move(owned), CLedMap(1, "rgb", 1.0), 0);
  EXPECT_EQ(pacing.NextDeadline(), 5000);
  pacing.OnTick(4999);
  EXPECT_TRUE(output.ticks.empty());
  pacing.OnTick(5001);
  EXPECT_EQ(output.ticks, std::vector<int64_t>{5001});
  EXPECT_EQ(pacing.NextDeadline(), kNever);
  // Without a rate limit every frame goes out when it comes.
  pacing.Show({9, 9, 9}, 6000);
  pacing.Show({8, 8, 8}, 6000);
  EXPECT_EQ(shown, (std::vector<std::pair<int64_t, int>>{{6000, 0}, {6000, 0}}));
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The rate of a config, through Setup, to a real text output writing to a file of the test.
TEST(FramePath, AConfiguredRateSpacesTheFramesOfARealOutput) {
  CTempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string file = dir.Path() + "/out.txt";
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig("[output o]\ntype = text\nleds = 1\nrate = 50\nfile = " + file +
                              "\n[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n",
                          "t.conf", config, error))
      << error;
  CFramePath pacing;
  ASSERT_TRUE(pacing.Setup(config, "t.conf", error)) << error;

  struct SStep {
    const char* event;  // "show" (lights of value) or "tick"
    int64_t nowus;
    int value;
    size_t frames;     // lines in the file after it
    int64_t deadline;  // NextDeadline after it
  };
  // 50 frames a second: 20 ms apart at the least.
  const int64_t t0 = 1000000;
  const std::vector<SStep> steps = {
      {"show", t0, 1, 1, kNever},              // the first goes out at once
      {"show", t0 + 1000, 2, 1, t0 + 20000},   // too early: held
      {"show", t0 + 5000, 3, 1, t0 + 20000},   // replaces the held one
      {"tick", t0 + 19999, 0, 1, t0 + 20000},  //
      {"tick", t0 + 20000, 0, 2, kNever},      // the newest held frame, on time
      {"show", t0 + 50000, 4, 3, kNever},      // late enough: at once
      {"show", t0 + 69999, 5, 3, t0 + 70000},  //
      {"tick", t0 + 70000, 0, 4, kNever},
  };
  for (const SStep& step : steps) {
    if (std::string(step.event) == "show")
      pacing.Show({uint8_t(step.value), uint8_t(step.value), uint8_t(step.value)}, step.nowus);
    else
      pacing.OnTick(step.nowus);
    EXPECT_EQ(FileLines(file).size(), step.frames) << step.event << " " << step.nowus;
    EXPECT_EQ(pacing.NextDeadline(), step.deadline) << step.event << " " << step.nowus;
  }
  EXPECT_EQ(FileLines(file),
            (std::vector<std::string>{"o 1,1,1", "o 3,3,3", "o 4,4,4", "o 5,5,5"}));
}

// Takes every frame as gone out at once.
class CSentOutput : public COutput {
 public:
  explicit CSentOutput(int leds) : COutput("sent", leds) {}
  void Show(const std::vector<uint8_t>& bytes, int64_t /*nowus*/) override { ReportSent(bytes); }
};

TEST(FramePath, TheViewShowsAnRgbwLedAsItsMixedColour) {
  SCorrection warm;
  warm.whiteled = {255, 204, 153};
  CLedMap map(2, "grbw", 1.0, warm);
  map.Map(0, 0, 0);
  map.Map(1, 1, 1);
  CFramePath pacing;
  pacing.Add(std::make_unique<CSentOutput>(2), std::move(map), 0);
  pacing.Show({255, 255, 255, 100, 200, 200}, 1000);
  EXPECT_EQ(pacing.Output(0).LastSent(), (std::vector<uint8_t>{51, 0, 102, 255, 120, 0, 140, 100}));
  EXPECT_EQ(pacing.Snapshot()[0].leds, (std::vector<uint8_t>{255, 255, 255, 100, 200, 200}));
}

}  // namespace
