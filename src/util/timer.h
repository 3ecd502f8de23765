// Fixed-interval frame pacing on an absolute schedule.
#ifndef TIRAVANE_TIMER_H
#define TIRAVANE_TIMER_H

#include <atomic>
#include <cstdint>

class CTimer {
 public:
  explicit CTimer(const std::atomic<bool>* stop);

  // Starts the schedule now: the first tick is due usecs microseconds from now.
  void SetInterval(int64_t usecs);
  // Sleeps until the next tick.
  virtual void Wait();

 private:
  int64_t m_ticktime;    // microseconds: scheduled time of the latest tick
  int64_t m_intervalus;  // microseconds; -1 until SetInterval
  const std::atomic<bool>* m_stop;
};

#endif
