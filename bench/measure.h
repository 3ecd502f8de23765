// What the benchmarks measure with: the monotonic clock in nanoseconds (finer than the
// microseconds the programs keep) and medians of repeated runs, so that one slow run from a
// busy machine does not move a figure.
#ifndef TIRAVANE_BENCH_MEASURE_H
#define TIRAVANE_BENCH_MEASURE_H

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

inline int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The middle value; of an even count, the upper one of the two.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Nanoseconds per call of work(i), the median of `runs` runs of count calls (i from 0).
template <typename F>
double MedianNsPerCall(int runs, int count, F work) {
  std::vector<double> perrun;
  for (int r = 0; r < runs; r++) {
    const int64_t start = NowNs();
    for (int i = 0; i < count; i++) work(i);
    perrun.push_back(double(NowNs() - start) / count);
  }
  return Median(perrun);
}

#endif
