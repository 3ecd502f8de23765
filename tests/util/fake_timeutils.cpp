/*
 * Answers time reads from g_fakeclock and turns sleeps into jumps of it; a scripted length wins,
 * otherwise negative ones count as zero.
 */
#include "fake_timeutils.h"

#include "timeutils.h"

SFakeClock g_fakeclock;

int64_t GetTimeUs() { return g_fakeclock.now; }

void InterruptibleSleep(int64_t usecs, const std::atomic<bool>* stop) {
  g_fakeclock.sleeps.push_back({usecs, stop});
  int64_t lasted = usecs > 0 ? usecs : 0;
  if (!g_fakeclock.sleptfor.empty()) {
    lasted = g_fakeclock.sleptfor.front();
    g_fakeclock.sleptfor.pop_front();
  }
  g_fakeclock.now += lasted;
}
