// Checks of what a parser promises, inside the fuzz targets. A broken promise aborts, which
// libFuzzer reports as a crash and the replay test as a failure, in builds with or without
// sanitizers.
#ifndef TIRAVANE_FUZZCHECK_H
#define TIRAVANE_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#endif
