// CDelayQueue: holds an output's frames back by a fixed delay. Each frame is stamped with its
// arrival and comes out, in order, once the delay has passed since then; none is dropped while
// frames arrive at up to kMaxRate a second. The queue holds at most delay x kMaxRate frames
// (kMaxFrames at the longest delay); beyond that a new frame takes the place of the newest
// waiting one. The event loop passes the time in and asks for the next deadline.
#ifndef TIRAVANED_FRAMEPATH_DELAYQUEUE_H
#define TIRAVANED_FRAMEPATH_DELAYQUEUE_H

#include <cstddef>
#include <cstdint>
#include <vector>

class CDelayQueue {
 public:
  static constexpr int64_t kMaxDelayUs = 10000000;
  static constexpr int kMaxRate = 240;
  static constexpr size_t kMaxFrames = kMaxDelayUs / 1000000 * kMaxRate;

  // delayus: 0 to kMaxDelayUs microseconds.
  explicit CDelayQueue(int64_t delayus);

  int64_t DelayUs() const { return m_delayus; }
  size_t Size() const { return m_count; }
  size_t Capacity() const { return m_slots.size(); }

  // Takes a frame that arrived at nowus (monotonic microseconds, not before the last push).
  void Push(const std::vector<uint8_t>& frame, int64_t nowus);

  // When the oldest waiting frame is due; INT64_MAX when none waits.
  int64_t NextDeadline() const;

  // Moves the oldest frame into frame when it is due at nowus; false when none is.
  bool Pop(int64_t nowus, std::vector<uint8_t>& frame);

  // Forgets every waiting frame (a stop sends its black frame at once).
  void Clear() { m_count = 0; }

 private:
  struct Slot {
    int64_t dueus = 0;
    std::vector<uint8_t> frame;  // kept allocated for reuse
  };

  int64_t m_delayus;
  std::vector<Slot> m_slots;  // a ring: m_count frames from m_head on
  size_t m_head = 0;
  size_t m_count = 0;
};

#endif
