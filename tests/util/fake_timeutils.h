// A simulated monotonic clock, linked instead of the real one: the test moves the clock, and
// every sleep is recorded and moves the clock on by its length (or by what the test says it
// lasted, for sleeps cut short).
#ifndef TIRAVANE_TESTS_FAKE_TIMEUTILS_H
#define TIRAVANE_TESTS_FAKE_TIMEUTILS_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

struct SFakeSleep {
  int64_t usecs;
  const std::atomic<bool>* stop;
};

struct SFakeClock {
  int64_t now = 0;                 // microseconds
  std::vector<SFakeSleep> sleeps;  // every InterruptibleSleep call, in order
  std::deque<int64_t> sleptfor;    // how long the next sleeps last; empty: as asked
};

extern SFakeClock g_fakeclock;

#endif
