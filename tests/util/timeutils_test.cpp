// The real monotonic clock and InterruptibleSleep. Sleeps are kept short; where a test must tell
// a returned sleep from a hanging one, it only asks that it returned well before its full length.
#include "timeutils.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

namespace {

TEST(GetTimeUsTest, ReadsTheMonotonicClockInMicroseconds) {
  timespec before;
  timespec after;
  clock_gettime(CLOCK_MONOTONIC, &before);
  const int64_t now = GetTimeUs();
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(now, int64_t(before.tv_sec) * 1000000 + before.tv_nsec / 1000);
  EXPECT_LE(now, int64_t(after.tv_sec) * 1000000 + after.tv_nsec / 1000 + 1);
  EXPECT_LE(now, GetTimeUs());
}

TEST(InterruptibleSleepTest, NothingToSleepReturnsAtOnce) {
  std::atomic<bool> stop(false);
  const int64_t start = GetTimeUs();
  for (int64_t usecs :
       {int64_t(0), int64_t(-1), int64_t(-5000000), std::numeric_limits<int64_t>::min()}) {
    InterruptibleSleep(usecs, nullptr);
    InterruptibleSleep(usecs, &stop);
  }
  EXPECT_LT(GetTimeUs() - start, 1000000);
}

struct SFullSleep {
  int64_t usecs;
  bool withflag;  // a stop flag is given, already set for single sleeps, clear for sliced ones
};

void PrintTo(const SFullSleep& c, std::ostream* out) {
  *out << c.usecs << " us" << (c.withflag ? " with a stop flag" : "");
}

class InterruptibleSleepFullTest : public ::testing::TestWithParam<SFullSleep> {};

// With no signal, a single nanosleep never ends early, and a sliced sleep runs to its end time.
TEST_P(InterruptibleSleepFullTest, SleepsAtLeastTheWholeTime) {
  const int64_t usecs = GetParam().usecs;
  std::atomic<bool> stop(usecs <= 1000000);
  const int64_t start = GetTimeUs();
  InterruptibleSleep(usecs, GetParam().withflag ? &stop : nullptr);
  // One microsecond of slack for the rounding of the two clock readings.
  EXPECT_GE(GetTimeUs() - start, usecs - 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, InterruptibleSleepFullTest,
                         ::testing::Values(SFullSleep{20000, false},    // single, no flag
                                           SFullSleep{20000, true},     // single, flag ignored
                                           SFullSleep{1000000, true},   // still one nanosleep
                                           SFullSleep{1000001, true}),  // sliced: 1 s and 1 us
                         [](const ::testing::TestParamInfo<SFullSleep>& info) {
                           return std::to_string(info.param.usecs) + "us" +
                                  (info.param.withflag ? "WithFlag" : "");
                         });

TEST(InterruptibleSleepTest, ASetStopFlagEndsASlicedSleepAtOnce) {
  std::atomic<bool> stop(true);
  const int64_t start = GetTimeUs();
  InterruptibleSleep(1000001, &stop);
  InterruptibleSleep(std::numeric_limits<int64_t>::max(), &stop);
  EXPECT_LT(GetTimeUs() - start, 1000000);
}

TEST(InterruptibleSleepTest, AStopFlagSetDuringASlicedSleepEndsItWithinASlice) {
  std::atomic<bool> stop(false);
  std::thread setter([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  const int64_t start = GetTimeUs();
  InterruptibleSleep(30000000, &stop);
  const int64_t slept = GetTimeUs() - start;
  setter.join();
  EXPECT_LT(slept, 15000000);
}

std::atomic<bool> g_teststop(false);

void OnSignal(int) { g_teststop = true; }

// Sends SIGUSR1 to the calling thread until the returned guard ends, so that the signal also
// arrives when the sleep started late.
class CSignalSender {
 public:
  CSignalSender() : m_target(pthread_self()), m_done(false) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &m_previous);
    m_thread = std::thread([this] {
      while (!m_done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(m_target, SIGUSR1);
      }
    });
  }
  ~CSignalSender() {
    m_done = true;
    m_thread.join();
    sigaction(SIGUSR1, &m_previous, nullptr);
  }
  CSignalSender(const CSignalSender&) = delete;
  CSignalSender& operator=(const CSignalSender&) = delete;

 private:
  pthread_t m_target;
  std::atomic<bool> m_done;
  struct sigaction m_previous;
  std::thread m_thread;
};

TEST(InterruptibleSleepTest, ASignalCutsASingleSleepShort) {
  const int64_t start = GetTimeUs();
  {
    CSignalSender sender;
    InterruptibleSleep(30000000, nullptr);
  }
  EXPECT_LT(GetTimeUs() - start, 15000000);
}

TEST(InterruptibleSleepTest, ASignalThatSetsTheStopFlagEndsASlicedSleep) {
  g_teststop = false;
  const int64_t start = GetTimeUs();
  {
    CSignalSender sender;
    InterruptibleSleep(30000000, &g_teststop);
  }
  EXPECT_TRUE(g_teststop);
  EXPECT_LT(GetTimeUs() - start, 15000000);
}

}  // namespace
