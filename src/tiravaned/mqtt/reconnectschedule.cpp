/*
 * Keeps the phase, its deadline and the doubling delay from the times the client's thread passes
 * in.
 */
#include "mqtt/reconnectschedule.h"

#include <algorithm>
#include <limits>

void CReconnectSchedule::OnAttempt(int64_t nowus) {
  m_phase = Phase::Connecting;
  m_answerus = nowus + kAnswerUs;
}

void CReconnectSchedule::OnConnected(int64_t nowus) {
  m_phase = Phase::Connected;
  m_connectedus = nowus;
}

int64_t CReconnectSchedule::OnFailed(int64_t nowus) {
  // Must run before the phase changes; while connecting, m_connectedus may still hold an earlier
  // connection's time.
  if (m_phase == Phase::Connected && nowus - m_connectedus >= kSteadyUs) m_delayus = kFirstUs;
  m_phase = Phase::Waiting;
  const int64_t wait = m_delayus;
  m_nextus = nowus + wait;
  // Successive waits are 1, 2, 4, 8, 16, 32, then 60 s, not 64.
  m_delayus = std::min(m_delayus * 2, kMostUs);
  return wait;
}

int64_t CReconnectSchedule::NextDeadline() const {
  switch (m_phase) {
    case Phase::Waiting:
      return m_nextus;
    case Phase::Connecting:
      return m_answerus;
    case Phase::Connected:
      break;
  }
  return std::numeric_limits<int64_t>::max();
}
