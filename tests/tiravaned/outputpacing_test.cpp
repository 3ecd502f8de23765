// The output pacing as a schedule: lights and ticks at given times in, what each output was shown
// and when, and the next deadline out. A recording output stands in for a device.
#include "outputpacing.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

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

TEST(OutputPacing, RateLimitHoldsOnlyTheNewestFrame) {
  std::vector<std::pair<int64_t, int>> shown;
  COutputPacing pacing;
  CLedMap map(1, "rgb", 1.0);
  map.Map(0, 0, 0);
  pacing.Add(std::make_unique<CRecordingOutput>(shown), std::move(map), 100000);
  // From a clock reading well past the start: the first frame finds no interval running.
  const int64_t t = 1000000;
  const std::vector<SStep> steps = {
      {1, t, {{t, 1}}, kNever},
      // Within the interval: held until 100 ms; a newer frame replaces the held one.
      {2, t + 50000, {{t, 1}}, t + 100000},
      {3, t + 70000, {{t, 1}}, t + 100000},
      {-1, t + 99999, {{t, 1}}, t + 100000},
      {-1, t + 100000, {{t, 1}, {t + 100000, 3}}, kNever},
      // After a quiet spell a frame goes out at once.
      {4, t + 250000, {{t, 1}, {t + 100000, 3}, {t + 250000, 4}}, kNever},
  };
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

TEST(OutputPacing, OutputsTimedWorkRunsWhenDue) {
  std::vector<std::pair<int64_t, int>> shown;
  auto owned = std::make_unique<CRecordingOutput>(shown);
  CRecordingOutput& output = *owned;
  output.nexttick = 5000;
  COutputPacing pacing;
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

}  // namespace
