/*
 * Feeds one CBackoff a fixed list of failures and a success at invented times and checks the next
 * attempt after each failure.
 */
#include "outputs/io/backoff.h"

#include <gtest/gtest.h>

namespace {

// The schedule as a table of events and the next attempt each gives.
TEST(Backoff, DoublesFromTheFirstWaitToTheLastAndStartsOverAfterASuccess) {
  CBackoff backoff(500000, 8000000);
  const int64_t t = 1000000000;
  struct SEvent {
    bool failed;
    int64_t nowus;
    int64_t nextus;  // when failed
  };
  // Order matters: the waits are 0.5, 1, 2, 4, 8 and 8 s, then 0.5 s after the success.
  const SEvent events[] = {
      {true, t, t + 500000},
      {true, t + 500000, t + 1500000},
      {true, t + 1500000, t + 3500000},
      {true, t + 3500000, t + 7500000},
      {true, t + 7500000, t + 15500000},
      {true, t + 15500000, t + 23500000},
      {false, t + 30000000, 0},
      {true, t + 40000000, t + 40500000},
  };
  for (const SEvent& event : events) {
    if (event.failed)
      EXPECT_EQ(backoff.Failed(event.nowus), event.nextus) << event.nowus - t;
    else
      backoff.Succeeded();
  }
}

}  // namespace
