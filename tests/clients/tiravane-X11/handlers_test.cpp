// gtest before Xlib, whose macro None clashes with one of its names.
// clang-format off
#include <gtest/gtest.h>
#include "handlers.h"
// clang-format on

#include <signal.h>

#include <string>

namespace {

// Calls the X error handler and the signal handler, then checks the printed text and two global
// flags. The flags outlive a test, so the fixture clears them before each one.
class HandlersTest : public testing::Test {
 protected:
  void SetUp() override {
    g_stop = false;
    g_xerror = false;
  }
};

XErrorEvent ErrorEvent(int code) {
  XErrorEvent event = {};
  event.error_code = static_cast<unsigned char>(code);
  return event;
}

TEST_F(HandlersTest, BadMatchIsSurvived) {
  XErrorEvent event = ErrorEvent(BadMatch);
  testing::internal::CaptureStdout();
  EXPECT_EQ(HandleXError(nullptr, &event), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "caught BadMatch, resolution probably changed\n");
  EXPECT_TRUE(g_xerror);
  EXPECT_FALSE(g_stop);
}

TEST_F(HandlersTest, OtherErrorsStopTheRun) {
  // 200 lies above Xlib's core error codes, in the range extensions use.
  const int codes[] = {BadWindow, BadAlloc, 200};
  for (const int code : codes) {
    // SetUp runs once per test, not per code; without this reset, flags left by BadWindow would
    // satisfy the checks for BadAlloc.
    g_stop = false;
    g_xerror = false;
    XErrorEvent event = ErrorEvent(code);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HandleXError(nullptr, &event), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "caught error " + std::to_string(code) + "\n");
    EXPECT_TRUE(g_xerror);
    EXPECT_TRUE(g_stop);
  }
}

TEST_F(HandlersTest, SignalsSetTheStopFlagAndStayInstalled) {
  signal(SIGINT, HandleSignal);
  signal(SIGTERM, HandleSignal);
  testing::internal::CaptureStdout();
  raise(SIGINT);
  // Had the first SIGINT restored the default action, this second one would kill the test process.
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "caught SIGINT\ncaught SIGINT\ncaught SIGTERM\n");
  EXPECT_TRUE(g_stop);
  EXPECT_FALSE(g_xerror);
  // Signal dispositions are process-wide and would otherwise carry over into later tests.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

TEST_F(HandlersTest, OtherSignalNumbersDoNothing) {
  testing::internal::CaptureStdout();
  // Called directly, since raising SIGUSR1 without a handler would end the process.
  HandleSignal(SIGUSR1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(g_stop);
}

}  // namespace
