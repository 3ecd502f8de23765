// The monotonic clock of the library, in microseconds.
#ifndef LIBTIRAVANE_CLOCK_H
#define LIBTIRAVANE_CLOCK_H

#include <time.h>

#include <cstdint>

inline int64_t MonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

#endif
