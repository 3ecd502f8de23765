#include "framepath/delayqueue.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// One event of a schedule: a frame (tagged by its byte) arrives, or the loop wakes and takes
// every due frame; then the queue's next deadline.
struct Event {
  int64_t nowus;
  int push;                 // the frame's tag; -1: a wake-up instead
  std::vector<int> popped;  // the tags a wake-up takes, in order
  int64_t deadline;
};

struct Schedule {
  const char* name;
  int64_t delayus;
  std::vector<Event> events;
};

void PrintTo(const Schedule& s, std::ostream* os) { *os << s.name; }

class DelaySchedule : public ::testing::TestWithParam<Schedule> {};

TEST_P(DelaySchedule, FramesLeaveInOrderWhenDue) {
  CDelayQueue queue(GetParam().delayus);
  std::vector<uint8_t> frame;
  for (const Event& e : GetParam().events) {
    if (e.push >= 0) {
      queue.Push(std::vector<uint8_t>(3, static_cast<uint8_t>(e.push)), e.nowus);
    } else {
      std::vector<int> popped;
      while (queue.Pop(e.nowus, frame)) {
        ASSERT_EQ(frame.size(), 3u);
        popped.push_back(frame[0]);
      }
      EXPECT_EQ(popped, e.popped) << "at " << e.nowus;
    }
    EXPECT_EQ(queue.NextDeadline(), e.deadline) << "at " << e.nowus;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelaySchedule,
    ::testing::Values(
        Schedule{"NoDelayIsDueAtOnce", 0, {{100, 1, {}, 100}, {100, -1, {1}, kNever}}},
        Schedule{"HeldForTheDelay",
                 200000,
                 {{1000, 1, {}, 201000}, {201000 - 1, -1, {}, 201000}, {201000, -1, {1}, kNever}}},
        // Frames closer together than the delay all wait, and each leaves at its own time.
        Schedule{"EveryFrameKeptAndInOrder",
                 100000,
                 {{0, 1, {}, 100000},
                  {16667, 2, {}, 100000},
                  {33333, 3, {}, 100000},
                  {100000, -1, {1}, 116667},
                  {120000, 4, {}, 116667},
                  {140000, -1, {2, 3}, 220000},
                  {500000, -1, {4}, kNever}}},
        // A late wake-up takes everything due, oldest first, and leaves the rest.
        Schedule{"LateWakeUpTakesAllDue",
                 50000,
                 {{0, 7, {}, 50000},
                  {10000, 8, {}, 50000},
                  {60000, 9, {}, 50000},
                  {65000, -1, {7, 8}, 110000}}},
        // 20 ms of delay keeps 240 x 0.02 = 4.8, so 5 frames; a sixth replaces the newest.
        Schedule{"BeyondTheBoundTheNewestGivesWay",
                 20000,
                 {{0, 1, {}, 20000},
                  {1, 2, {}, 20000},
                  {2, 3, {}, 20000},
                  {3, 4, {}, 20000},
                  {4, 5, {}, 20000},
                  {5, 6, {}, 20000},
                  {30000, -1, {1, 2, 3, 4, 6}, kNever}}}),
    [](const ::testing::TestParamInfo<Schedule>& info) { return std::string(info.param.name); });

TEST(DelayQueue, BoundedAtTheLongestDelayAndFullRate) {
  struct Case {
    int64_t delayus;
    size_t capacity;
  };
  for (const Case& c :
       {Case{0, 1}, Case{1, 1}, Case{1000000, 240}, Case{10000000, 2400}, Case{60000000, 2400}}) {
    EXPECT_EQ(CDelayQueue(c.delayus).Capacity(), c.capacity) << c.delayus;
  }
  EXPECT_EQ(CDelayQueue::kMaxFrames, 2400u);
  EXPECT_EQ(CDelayQueue(60000000).DelayUs(), CDelayQueue::kMaxDelayUs);

  // Ten seconds of frames at 240 a second all wait, none lost.
  CDelayQueue queue(CDelayQueue::kMaxDelayUs);
  for (int i = 0; i < 2400; ++i) {
    queue.Push(std::vector<uint8_t>{static_cast<uint8_t>(i)}, int64_t(i) * 1000000 / 240);
  }
  EXPECT_EQ(queue.Size(), 2400u);
  std::vector<uint8_t> frame;
  int taken = 0;
  for (int64_t now = 0; now <= 20000000; now += 1000) {
    while (queue.Pop(now, frame)) {
      ASSERT_EQ(frame[0], static_cast<uint8_t>(taken));
      ++taken;
    }
  }
  EXPECT_EQ(taken, 2400);
}

TEST(DelayQueue, ClearForgetsTheWaitingFrames) {
  CDelayQueue queue(1000000);
  queue.Push({1, 2, 3}, 0);
  queue.Push({4, 5, 6}, 10);
  queue.Clear();
  std::vector<uint8_t> frame;
  EXPECT_FALSE(queue.Pop(5000000, frame));
  EXPECT_EQ(queue.NextDeadline(), kNever);
  queue.Push({7, 8, 9}, 20);
  ASSERT_TRUE(queue.Pop(1000020, frame));
  EXPECT_EQ(frame, (std::vector<uint8_t>{7, 8, 9}));
}

}  // namespace
