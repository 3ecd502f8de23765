#include "timeutils.h"

#include <time.h>

#include <limits>

int64_t GetTimeUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + (now.tv_nsec + 500) / 1000;
}

// One nanosleep with no request for the time left: a signal ends it, and the rest is not slept.
static void SleepOnce(int64_t usecs) {
  timespec duration;
  duration.tv_sec = usecs / 1000000;
  duration.tv_nsec = (usecs % 1000000) * 1000;
  nanosleep(&duration, nullptr);
}

void InterruptibleSleep(int64_t usecs, const std::atomic<bool>* stop) {
  if (usecs <= 0) return;
  if (stop == nullptr || usecs <= 1000000) {
    SleepOnce(usecs);
    return;
  }
  // Slices of at most one second, so that a stop request set without a signal is seen in time.
  int64_t now = GetTimeUs();
  const int64_t end = usecs > std::numeric_limits<int64_t>::max() - now
                          ? std::numeric_limits<int64_t>::max()
                          : now + usecs;
  while (now < end) {
    if (stop->load()) return;
    const int64_t remaining = end - now;
    SleepOnce(remaining >= 1000000 ? 1000000 : remaining);
    now = GetTimeUs();
  }
}
