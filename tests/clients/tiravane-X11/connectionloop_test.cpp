// The connection loop's schedule on a simulated clock: connectionloop.cpp linked with
// fake_timeutils.cpp, and the function table filled with a library that refuses (a connection,
// or the frames of a connection), so that the wait before each new attempt is read off the clock
// instead of being slept through. Where frames are sent, a real grabber samples a small Xvfb.
#include "connectionloop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "binding/lightlibrary.h"
#include "fake_timeutils.h"
#include "flagmanagerX11.h"
#include "handlers.h"
#include "xvfb.h"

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

// A daemon that takes every connection and then refuses its frames: connection i gets
// delivered[i] frames through before its next send fails, and the stop flag is set at the failing
// send of the last one.
struct SSendCase {
  const char* name;
  std::vector<int> delivered;
  std::vector<int64_t> connectus;  // when each connect comes, from the start
  size_t waits;                    // "Waiting 10 seconds" lines
};

std::ostream& operator<<(std::ostream& out, const SSendCase& c) { return out << c.name; }

// Frames are 0.1 s apart, and a refused attempt waits 10 s.
const SSendCase kSendCases[] = {
    // One ERROR line per 10 s, however long it lasts.
    {"EveryFirstFrameRefused", {0, 0, 0}, {0, 10000000, 20000000}, 3},
    // A connection lost after three frames is made again at once.
    {"OneFailureReconnectsAtOnce", {3, 2}, {0, 300000}, 0},
    {"ReconnectedThenFirstFramesRefused", {3, 0, 0}, {0, 300000, 10300000}, 2},
};

struct SSends {
  std::vector<int> delivered;
  std::vector<int64_t> connects;  // simulated times
  int taken = 0;                  // frames through on the current connection
} g_sends;

int ConnectOk(void*, const char*, int, int) {
  g_sends.connects.push_back(g_fakeclock.now - 1000);
  g_sends.taken = 0;
  return 1;
}
int PriorityOk(void*, int) { return 1; }
int NoLights(void*) { return 0; }
void SetScanRange(void*, int, int) {}
void AddPixelXY(void*, int, int, int*) {}
int SendRgb(void*, int, int*) {
  const size_t connection = g_sends.connects.size() - 1;
  if (g_sends.taken < g_sends.delivered[connection]) {
    g_sends.taken++;
    return 1;
  }
  if (connection + 1 == g_sends.delivered.size()) g_stop = true;
  return 0;
}

class ConnectionLoopSends
    : public testing::TestWithParam<std::tuple<SSendCase, int /* capture method */>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.Ok());
    setenv("DISPLAY", m_xvfb.Name().c_str(), 1);
    tiravane_init = Init;
    tiravane_destroy = Destroy;
    tiravane_geterror = GetError;
    tiravane_connect = ConnectOk;
    tiravane_setpriority = PriorityOk;
    tiravane_getnrlights = NoLights;
    tiravane_setscanrange = SetScanRange;
    tiravane_addpixelxy = AddPixelXY;
    tiravane_sendrgb = SendRgb;
    g_sends = SSends();
    g_sends.delivered = std::get<0>(GetParam()).delivered;
    g_fakeclock = SFakeClock();
    g_fakeclock.now = 1000;
    g_stop = false;
    g_flagmanager.m_method = std::get<1>(GetParam());
    g_flagmanager.m_pixels = 2;
  }
  void TearDown() override {
    g_flagmanager.m_method = 1;
    g_flagmanager.m_pixels = -1;
    tiravane_init = nullptr;
    tiravane_destroy = nullptr;
    tiravane_geterror = nullptr;
    tiravane_connect = nullptr;
    tiravane_setpriority = nullptr;
    tiravane_getnrlights = nullptr;
    tiravane_setscanrange = nullptr;
    tiravane_addpixelxy = nullptr;
    tiravane_sendrgb = nullptr;
  }

  CXvfb m_xvfb{32, 32};
};

TEST_P(ConnectionLoopSends, ReconnectAtOnceUnlessNoFrameWentThrough) {
  const SSendCase& c = std::get<0>(GetParam());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunConnectionLoop(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(g_sends.connects, c.connectus);
  std::string errors;
  for (size_t i = 0; i < c.connectus.size(); i++) errors += "ERROR: refused\n";
  EXPECT_EQ(err, errors);
  size_t waits = 0;
  const std::string waiting =
      "Connection to tiravaned opened\nWaiting 10 seconds before trying again\n";
  for (size_t at = out.find(waiting); at != std::string::npos; at = out.find(waiting, at + 1))
    waits++;
  EXPECT_EQ(waits, c.waits) << out;
}

INSTANTIATE_TEST_SUITE_P(Refusals, ConnectionLoopSends,
                         testing::Combine(testing::ValuesIn(kSendCases), testing::Values(0, 1)),
                         [](const testing::TestParamInfo<ConnectionLoopSends::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 0 ? "XGetImage" : "XRender");
                         });

}  // namespace
