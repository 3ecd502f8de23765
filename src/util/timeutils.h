// The monotonic clock and the sleep that gives up early on a stop request.
#ifndef TIRAVANE_TIMEUTILS_H
#define TIRAVANE_TIMEUTILS_H

#include <atomic>
#include <cstdint>

// Monotonic time in microseconds, the nanoseconds rounded to the nearest microsecond.
int64_t GetTimeUs();

// Sleeps about usecs microseconds; a delivered signal ends it early, and so does *stop (when not
// null) for sleeps longer than one second, which are taken in slices of at most one second.
void InterruptibleSleep(int64_t usecs, const std::atomic<bool>* stop);

#endif
