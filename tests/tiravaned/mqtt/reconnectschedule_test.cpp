// The reconnect schedule as a table: events at given times in, the phase and the next deadline
// out, without waiting.
#include "mqtt/reconnectschedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr int64_t kS = 1000000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

using Phase = CReconnectSchedule::Phase;

enum class Event { Attempt, Connected, Failed };

struct SStep {
  Event event;
  int64_t nowus;
  Phase phase;       // after the event
  int64_t deadline;  // NextDeadline() after it
};

void Play(const std::vector<SStep>& steps) {
  CReconnectSchedule schedule;
  EXPECT_TRUE(schedule.AttemptDue(0));
  for (size_t i = 0; i < steps.size(); i++) {
    const SStep& s = steps[i];
    SCOPED_TRACE(i);
    switch (s.event) {
      case Event::Attempt:
        EXPECT_TRUE(schedule.AttemptDue(s.nowus));
        schedule.OnAttempt(s.nowus);
        break;
      case Event::Connected:
        schedule.OnConnected(s.nowus);
        break;
      case Event::Failed:
        schedule.OnFailed(s.nowus);
        break;
    }
    EXPECT_EQ(schedule.State(), s.phase);
    EXPECT_EQ(schedule.NextDeadline(), s.deadline);
  }
}

TEST(ReconnectSchedule, FailuresWaitOneSecondDoublingToAMinute) {
  std::vector<SStep> steps;
  // Attempts that fail at once: waits of 1, 2, 4, ... 32, then 60 s for good.
  const int64_t waits[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
  int64_t now = 0;
  for (int64_t wait : waits) {
    steps.push_back({Event::Attempt, now, Phase::Connecting, now + 10 * kS});
    steps.push_back({Event::Failed, now, Phase::Waiting, now + wait * kS});
    now += wait * kS;
  }
  Play(steps);
}

TEST(ReconnectSchedule, ABrokerThatNeverAnswersIsGivenUpOnAfterTenSeconds) {
  CReconnectSchedule schedule;
  schedule.OnAttempt(5 * kS);
  EXPECT_FALSE(schedule.AnswerOverdue(15 * kS - 1));
  EXPECT_TRUE(schedule.AnswerOverdue(15 * kS));
  EXPECT_EQ(schedule.OnFailed(15 * kS), 1 * kS);
  EXPECT_FALSE(schedule.AnswerOverdue(100 * kS));
  EXPECT_FALSE(schedule.AttemptDue(16 * kS - 1));
  EXPECT_TRUE(schedule.AttemptDue(16 * kS));
}

TEST(ReconnectSchedule, ASteadyConnectionStartsTheBackOffAfresh) {
  Play({
      {Event::Attempt, 0, Phase::Connecting, 10 * kS},
      {Event::Failed, 1, Phase::Waiting, 1 + 1 * kS},
      {Event::Attempt, 1 + 1 * kS, Phase::Connecting, 1 + 11 * kS},
      {Event::Failed, 2 * kS, Phase::Waiting, 4 * kS},
      {Event::Attempt, 4 * kS, Phase::Connecting, 14 * kS},
      {Event::Connected, 4 * kS, Phase::Connected, kNever},
      // Lost after a minute: 1 s, then doubling again.
      {Event::Failed, 64 * kS, Phase::Waiting, 65 * kS},
      {Event::Attempt, 65 * kS, Phase::Connecting, 75 * kS},
      {Event::Failed, 65 * kS, Phase::Waiting, 67 * kS},
  });
}

TEST(ReconnectSchedule, AConnectionDroppedAtOnceKeepsDoubling) {
  // A broker that takes the daemon and drops it straight away (another client with its id).
  Play({
      {Event::Attempt, 0, Phase::Connecting, 10 * kS},
      {Event::Connected, 0, Phase::Connected, kNever},
      {Event::Failed, 1, Phase::Waiting, 1 + 1 * kS},
      {Event::Attempt, 1 + kS, Phase::Connecting, 1 + 11 * kS},
      {Event::Connected, 1 + kS, Phase::Connected, kNever},
      {Event::Failed, 2 * kS, Phase::Waiting, 4 * kS},
      {Event::Attempt, 4 * kS, Phase::Connecting, 14 * kS},
      {Event::Connected, 4 * kS, Phase::Connected, kNever},
      {Event::Failed, 5 * kS, Phase::Waiting, 9 * kS},
  });
}

}  // namespace
