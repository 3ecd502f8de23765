// CTimer against the simulated clock of fake_timeutils: each frame moves the clock by the time
// the frame took, and the sleeps the timer asks for are checked.
#include "timer.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "fake_timeutils.h"

namespace {

const int64_t kInterval = 100000;

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_fakeclock = SFakeClock(); }

  // Runs one frame of the given length per entry, each followed by Wait; returns the sleeps.
  std::vector<int64_t> RunFrames(CTimer& timer, const std::vector<int64_t>& frames) {
    for (int64_t frame : frames) {
      g_fakeclock.now += frame;
      timer.Wait();
    }
    return Sleeps();
  }

  static std::vector<int64_t> Sleeps() {
    std::vector<int64_t> usecs;
    for (const SFakeSleep& sleep : g_fakeclock.sleeps) usecs.push_back(sleep.usecs);
    return usecs;
  }

  std::atomic<bool> m_stopflag{false};
};

TEST_F(TimerTest, QuickFramesTickOnTheGridAndPassTheStopFlag) {
  g_fakeclock.now = 5000000;
  CTimer timer(&m_stopflag);
  timer.SetInterval(kInterval);
  for (int tick = 1; tick <= 5; tick++) {
    g_fakeclock.now += 30000;
    timer.Wait();
    EXPECT_EQ(g_fakeclock.now, 5000000 + tick * kInterval);
  }
  ASSERT_EQ(g_fakeclock.sleeps.size(), 5u);
  for (const SFakeSleep& sleep : g_fakeclock.sleeps) {
    EXPECT_EQ(sleep.usecs, 70000);
    EXPECT_EQ(sleep.stop, &m_stopflag);
  }
}

struct SFirstFrame {
  int64_t frame;  // microseconds the first frame takes
  int64_t sleep;  // what the first Wait then asks to sleep
};

void PrintTo(const SFirstFrame& c, std::ostream* out) {
  *out << "frame " << c.frame << " us, sleep " << c.sleep << " us";
}

class TimerFirstFrameTest : public TimerTest, public ::testing::WithParamInterface<SFirstFrame> {};

TEST_P(TimerFirstFrameTest, SleepsUntilTheNextTargetThatIsLessThanTwoIntervalsBehind) {
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  EXPECT_EQ(RunFrames(timer, {GetParam().frame}), std::vector<int64_t>{GetParam().sleep});
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TimerFirstFrameTest,
    ::testing::Values(SFirstFrame{30000, 70000},       // on time
                      SFirstFrame{100000, 0},          // exactly on the tick
                      SFirstFrame{250000, -150000},    // behind, not skipped
                      SFirstFrame{299999, -199999},    // just under two intervals behind: kept
                      SFirstFrame{300000, -100000},    // exactly two behind: skipped
                      SFirstFrame{1000000, -100000}),  // 100 to 800 ms skipped, 900 ms kept
    [](const ::testing::TestParamInfo<SFirstFrame>& info) {
      return "Frame" + std::to_string(info.param.frame) + "us";
    });

TEST_F(TimerTest, AfterASlowFrameQuickFramesRunWithoutSleepingUntilTheScheduleIsMet) {
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  EXPECT_EQ(RunFrames(timer, {250000, 10000, 10000, 10000}),
            (std::vector<int64_t>{-150000, -60000, 30000, 90000}));
  EXPECT_EQ(g_fakeclock.now, 400000);
}

TEST_F(TimerTest, AfterAOneSecondFrameTheScheduleContinuesFromTheKeptTarget) {
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  EXPECT_EQ(RunFrames(timer, {1000000, 10000, 10000}),
            (std::vector<int64_t>{-100000, -10000, 80000}));
  EXPECT_EQ(g_fakeclock.now, 1100000);
}

TEST_F(TimerTest, TwoIntervalsAheadIsSleptAndMoreRestartsTheSchedule) {
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  // The first two sleeps end early, as if cut short by signals, so the targets run ahead.
  g_fakeclock.sleptfor = {0, 99999};
  EXPECT_EQ(RunFrames(timer, {0, 0}), (std::vector<int64_t>{100000, 200000}));
  ASSERT_EQ(g_fakeclock.now, 99999);
  // The next target, 300000, lies 200001 ahead: restart at 99999 and sleep two intervals.
  EXPECT_EQ(RunFrames(timer, {0}), (std::vector<int64_t>{100000, 200000, 200000}));
  ASSERT_EQ(g_fakeclock.now, 299999);
  // The schedule now counts from 99999: the tick at 199999 is due, the one at 299999 after it.
  EXPECT_EQ(RunFrames(timer, {0, 0, 10000}),
            (std::vector<int64_t>{100000, 200000, 200000, -100000, 0, 90000}));
}

TEST_F(TimerTest, SetIntervalAgainStartsTheScheduleAtTheCurrentTime) {
  CTimer timer(nullptr);
  timer.SetInterval(kInterval);
  RunFrames(timer, {30000, 30000});
  g_fakeclock.now = 1234567;
  timer.SetInterval(50000);
  EXPECT_EQ(RunFrames(timer, {20000}), (std::vector<int64_t>{70000, 70000, 30000}));
}

TEST_F(TimerTest, WaitWithoutAnIntervalDoesNotSleep) {
  CTimer timer(nullptr);
  g_fakeclock.now = 777;
  timer.Wait();
  EXPECT_TRUE(g_fakeclock.sleeps.empty());
}

TEST_F(TimerTest, AnIntervalBelowOneMicrosecondPacesAtOneMicrosecond) {
  for (int64_t interval : {int64_t(0), int64_t(-5), std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(interval);
    g_fakeclock = SFakeClock();
    CTimer timer(nullptr);
    timer.SetInterval(interval);
    // A 10 us frame: the targets 1 to 8 us are skipped, 9 us is kept.
    EXPECT_EQ(RunFrames(timer, {0, 10}), (std::vector<int64_t>{1, -1}));
  }
}

TEST_F(TimerTest, AnEnormousIntervalStillSleepsForward) {
  g_fakeclock.now = 1000000000;
  CTimer timer(nullptr);
  timer.SetInterval(std::numeric_limits<int64_t>::max());
  g_fakeclock.now += 5000000;
  timer.Wait();
  ASSERT_EQ(g_fakeclock.sleeps.size(), 1u);
  const int64_t year = 365LL * 24 * 3600 * 1000000;
  EXPECT_GT(g_fakeclock.sleeps[0].usecs, year);
}

}  // namespace
