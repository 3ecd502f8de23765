#include "timer.h"

#include <algorithm>
#include <limits>

#include "timeutils.h"

// Bounds of the interval: the catch-up needs at least 1 microsecond, and twice the interval
// added to a clock reading must stay within 64 bits.
static const int64_t kMinIntervalUs = 1;
static const int64_t kMaxIntervalUs = std::numeric_limits<int64_t>::max() / 4;

CTimer::CTimer(const std::atomic<bool>* stop) : m_ticktime(0), m_intervalus(-1), m_stop(stop) {}

void CTimer::SetInterval(int64_t usecs) {
  m_intervalus = std::clamp(usecs, kMinIntervalUs, kMaxIntervalUs);
  m_ticktime = GetTimeUs();
}

void CTimer::Wait() {
  const int64_t interval = m_intervalus;
  if (interval <= 0) return;  // no interval set: nothing to pace

  const int64_t now = GetTimeUs();
  int64_t target = m_ticktime + interval;
  // Skip whole intervals until the target lies less than two intervals in the past.
  const int64_t behind = now - target;
  if (behind >= 2 * interval) target += ((behind - 2 * interval) / interval + 1) * interval;
  m_ticktime = target;

  const int64_t delay = target - now;
  if (delay <= 2 * interval) {
    InterruptibleSleep(delay, m_stop);
  } else {
    // The target is too far ahead (earlier sleeps ended early): start the schedule afresh.
    m_ticktime = GetTimeUs();
    InterruptibleSleep(2 * interval, m_stop);
  }
}
