/*
 * Keeps waiting frames in a ring sized once for the delay, reusing each slot's buffer.
 */
#include "framepath/delayqueue.h"

#include <limits>

CDelayQueue::CDelayQueue(int64_t delayus)
    : m_delayus(delayus < 0             ? 0
                : delayus > kMaxDelayUs ? kMaxDelayUs
                                        : delayus) {
  // Rounded up: 10000 us at 240 a second is 2.4 frames, so 3 slots. Even no delay gets one, as the
  // ring's index is taken modulo the size.
  const int64_t frames = (m_delayus * kMaxRate + 999999) / 1000000;
  m_slots.resize(frames < 1 ? 1 : static_cast<size_t>(frames));
}

void CDelayQueue::Push(const std::vector<uint8_t>& frame, int64_t nowus) {
  if (m_count == m_slots.size()) {
    // Full: frames come faster than the queue keeps; the newest waiting one gives way.
    Slot& newest = m_slots[(m_head + m_count - 1) % m_slots.size()];
    // Stamped anew, so this frame too waits the full delay.
    newest.dueus = nowus + m_delayus;
    newest.frame.assign(frame.begin(), frame.end());
    return;
  }
  Slot& slot = m_slots[(m_head + m_count) % m_slots.size()];
  slot.dueus = nowus + m_delayus;
  slot.frame.assign(frame.begin(), frame.end());
  ++m_count;
}

int64_t CDelayQueue::NextDeadline() const {
  return m_count == 0 ? std::numeric_limits<int64_t>::max() : m_slots[m_head].dueus;
}

bool CDelayQueue::Pop(int64_t nowus, std::vector<uint8_t>& frame) {
  if (m_count == 0 || nowus < m_slots[m_head].dueus) return false;
  // The swap leaves the caller's old buffer in the slot for a later push.
  frame.swap(m_slots[m_head].frame);
  m_head = (m_head + 1) % m_slots.size();
  --m_count;
  return true;
}
