// The connection loop's schedule on a simulated clock: connectionloop.cpp linked with
// fake_timeutils.cpp, and the function table filled with a library that refuses, so that the
// wait before each new attempt is read off the clock instead of being slept through.
#include "connectionloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_timeutils.h"
#include "flagmanagerX11.h"
#include "handlers.h"
#include "binding/lightlibrary.h"

// The program's settings, which its entry file defines: the defaults here.
CFlagManagerX11 g_flagmanager;

namespace {

struct SAttempt {
  int64_t connectus = -1;   // simulated time of the connect call
  int64_t priorityus = -1;  // of the priority call, -1 when none came
};

// What the library saw, and when it makes the run stop.
struct SRefusals {
  bool refusepriority = false;
  size_t attempts = 3;  // after this many connects the stop flag is set
  std::vector<SAttempt> seen;
} g_refusals;

int g_handle;

void* Init() { return &g_handle; }
void Destroy(void*) {}
const char* GetError(void*) { return "refused"; }
int Connect(void*, const char*, int, int) {
  g_refusals.seen.push_back({g_fakeclock.now, -1});
  if (g_refusals.seen.size() >= g_refusals.attempts) g_stop = true;
  return g_refusals.refusepriority ? 1 : 0;
}
int SetPriority(void*, int) {
  g_refusals.seen.back().priorityus = g_fakeclock.now;
  return 0;
}

struct SScheduleCase {
  const char* name;
  bool refusepriority;
};

void PrintTo(const SScheduleCase& c, std::ostream* out) { *out << c.name; }

class ConnectionLoopSchedule : public testing::TestWithParam<SScheduleCase> {
 protected:
  void SetUp() override {
    tiravane_init = Init;
    tiravane_destroy = Destroy;
    tiravane_geterror = GetError;
    tiravane_connect = Connect;
    tiravane_setpriority = SetPriority;
    g_refusals = SRefusals();
    g_refusals.refusepriority = GetParam().refusepriority;
    g_fakeclock = SFakeClock();
    g_fakeclock.now = 1000;
    g_stop = false;
  }
  void TearDown() override {
    tiravane_init = nullptr;
    tiravane_destroy = nullptr;
    tiravane_geterror = nullptr;
    tiravane_connect = nullptr;
    tiravane_setpriority = nullptr;
  }
};

TEST_P(ConnectionLoopSchedule, ARefusedAttemptIsFollowedByTheNextTenSecondsLater) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunConnectionLoop(), 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_refusals.seen.size(), 3u);
  const int64_t expectedpriority = GetParam().refusepriority ? 0 : -1;
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(g_refusals.seen[i].connectus, 1000 + int64_t(i) * 10000000) << i;
    EXPECT_EQ(g_refusals.seen[i].priorityus,
              expectedpriority < 0 ? -1 : g_refusals.seen[i].connectus)
        << i;
  }
  // The wait after the last refusal looks at the stop flag, which is set by then.
  ASSERT_EQ(g_fakeclock.sleeps.size(), 3u);
  for (const SFakeSleep& sleep : g_fakeclock.sleeps) {
    EXPECT_EQ(sleep.usecs, 10000000);
    EXPECT_EQ(sleep.stop, &g_stop);
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, ConnectionLoopSchedule,
                         testing::Values(SScheduleCase{"Connect", false},
                                         SScheduleCase{"Priority", true}),
                         [](const testing::TestParamInfo<SScheduleCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
