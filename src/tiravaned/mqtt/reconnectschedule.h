// CReconnectSchedule: when the MQTT client tries the broker. The first attempt is due at once;
// an attempt that fails (refused, unreachable, no answer within kAnswerUs) is followed by a wait
// of 1 s, doubling with each further failure up to 60 s. A connection that held for at least
// kSteadyUs starts the back-off afresh when it is lost; one lost sooner goes on doubling, so
// that a broker that takes the daemon and drops it at once (another client with the same id,
// say) is not hammered. Time is passed in, microseconds.
#ifndef TIRAVANED_MQTT_RECONNECTSCHEDULE_H
#define TIRAVANED_MQTT_RECONNECTSCHEDULE_H

#include <cstdint>

class CReconnectSchedule {
 public:
  static constexpr int64_t kFirstUs = 1000000;
  static constexpr int64_t kMostUs = 60000000;
  static constexpr int64_t kAnswerUs = 10000000;  // from an attempt to the broker's answer
  static constexpr int64_t kSteadyUs = 60000000;

  enum class Phase { Waiting, Connecting, Connected };

  Phase State() const { return m_phase; }
  // Waiting and the attempt is due: make it and call OnAttempt.
  bool AttemptDue(int64_t nowus) const { return m_phase == Phase::Waiting && nowus >= m_nextus; }
  // Connecting and the broker has not answered in time: give up on the attempt (OnFailed).
  bool AnswerOverdue(int64_t nowus) const {
    return m_phase == Phase::Connecting && nowus >= m_answerus;
  }
  void OnAttempt(int64_t nowus);
  void OnConnected(int64_t nowus);
  // The attempt failed or the connection was lost; returns the wait before the next attempt.
  int64_t OnFailed(int64_t nowus);
  // When AttemptDue or AnswerOverdue turns true; INT64_MAX while connected.
  int64_t NextDeadline() const;

 private:
  Phase m_phase = Phase::Waiting;
  int64_t m_nextus = 0;    // the next attempt, while waiting; the first is due at once
  int64_t m_answerus = 0;  // the attempt's deadline, while connecting
  int64_t m_connectedus = 0;
  int64_t m_delayus = kFirstUs;  // the wait after the next failure
};

#endif
