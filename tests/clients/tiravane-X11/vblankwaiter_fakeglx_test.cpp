// CVblankWaiter on the stand-in X and GLX calls of fake_glx: set-up and its error texts, the
// wait arithmetic on the vertical-blank counter, recovery from a stalled counter, and teardown.
// gtest comes before the X headers, whose None and Bool macros break its templates.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <utility>
#include <vector>

#include "fake_glx.h"
#include "vblankwaiter.h"

namespace {

// The divisor and remainder of each video-sync wait, in call order: {2, 1} waits for an odd count,
// {3, 1} for one that leaves 1 when divided by 3.
typedef std::vector<std::pair<int, int>> Waits;

// The fake's state is global, so each test starts by replacing it with a fresh one and ends by
// checking that it recorded no faults. Tests script the fake's results, run the waiter and then
// read back the calls and the counter.
class VblankWaiterTest : public ::testing::Test {
 protected:
  void SetUp() override { g_fakeglx = SFakeGlx(); }
  void TearDown() override { EXPECT_EQ(g_fakeglx.faults, std::vector<std::string>()); }

  // Sets up at the given counter and forgets the probe's wait.
  void SetUpAt(uint32_t counter) {
    g_fakeglx.counter = counter;
    ASSERT_TRUE(m_waiter.Setup()) << m_waiter.GetError();
    // The probe in Setup can move the counter, from 5 to 6 for example, so it is put back. Tests
    // that go on to wait pass an even count, which the probe leaves alone; the waiter's first
    // target then counts from exactly that number.
    g_fakeglx.counter = counter;
    g_fakeglx.waits.clear();
  }

  // The fake counts live objects over all waiters, so zero means that no waiter in the test still
  // holds one.
  static void ExpectNothingHeld() {
    EXPECT_EQ(g_fakeglx.displays, 0);
    EXPECT_EQ(g_fakeglx.visuals, 0);
    EXPECT_EQ(g_fakeglx.windows, 0);
    EXPECT_EQ(g_fakeglx.contexts, 0);
  }

  CVblankWaiter m_waiter;
};

TEST(ToStringTest, FormatsSignedDecimals) {
  // INT_MIN is the edge case: its magnitude does not fit in an int, so negating it before taking
  // the digits would overflow.
  const std::vector<std::pair<int, std::string>> cases = {{0, "0"},
                                                          {7, "7"},
                                                          {-1, "-1"},
                                                          {1234567, "1234567"},
                                                          {INT_MAX, "2147483647"},
                                                          {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(ToString(c.first), c.second);
}

TEST_F(VblankWaiterTest, SetupMakesAHiddenWindowWithADirectContextCurrent) {
  // An odd start makes the probe visible: the wait for remainder 0 of 2 has to move 41 on to 42.
  g_fakeglx.counter = 41;
  ASSERT_TRUE(m_waiter.Setup()) << m_waiter.GetError();
  EXPECT_EQ(g_fakeglx.visualattributes,
            (std::vector<int>{GLX_RGBA, GLX_RED_SIZE, 0, GLX_GREEN_SIZE, 0, GLX_BLUE_SIZE, 0}));
  EXPECT_EQ(g_fakeglx.windowwidth, 256u);
  EXPECT_EQ(g_fakeglx.windowheight, 256u);
  EXPECT_EQ(g_fakeglx.windowdepth, 24);
  EXPECT_EQ(g_fakeglx.windowmask,
            static_cast<unsigned long>(CWBorderPixel | CWEventMask | CWColormap));
  EXPECT_EQ(g_fakeglx.windoweventmask, StructureNotifyMask);
  EXPECT_TRUE(g_fakeglx.directcontext);
  EXPECT_NE(g_fakeglx.currentcontext, nullptr);
  EXPECT_NE(g_fakeglx.currentdrawable, static_cast<Window>(None));
  // The probe waits for an even count before the counter is read.
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 0}}));
  EXPECT_EQ(g_fakeglx.counter, 42u);
  EXPECT_TRUE(m_waiter.GetError().empty());
}

// One way for Setup to fail. The name becomes part of the test's name, so it must be unique and
// hold only letters and digits; arrange is a plain function pointer, so its lambda cannot capture
// anything.
struct SSetupFailure {
  const char* name;
  void (*arrange)(SFakeGlx&);
  const char* error;
};

// Without this gtest would print the struct as raw bytes, which are mostly pointers.
void PrintTo(const SSetupFailure& c, std::ostream* out) { *out << c.error; }

class VblankWaiterSetupFailureTest : public VblankWaiterTest,
                                     public ::testing::WithParamInterface<SSetupFailure> {};

TEST_P(VblankWaiterSetupFailureTest, FailsWithItsTextAndCloseReleasesWhatWasMade) {
  // This has to happen in the test body: SetUp replaces the whole fake and would wipe out anything
  // arranged earlier.
  GetParam().arrange(g_fakeglx);
  EXPECT_FALSE(m_waiter.Setup());
  EXPECT_EQ(m_waiter.GetError(), GetParam().error);
  m_waiter.Close();
  ExpectNothingHeld();
  // The second Close must find nothing left to release, whichever step failed.
  m_waiter.Close();
  ExpectNothingHeld();
}

// Each row breaks one step and leaves the others working. Some pin down how strict a check is: a
// glXMakeCurrent result of 2 is nonzero but still a failure, a missing extension string counts as
// a missing extension, and another SGI extension does not pass for the video-sync one.
INSTANTIATE_TEST_SUITE_P(
    Steps, VblankWaiterSetupFailureTest,
    ::testing::Values(
        SSetupFailure{"NoDisplay", [](SFakeGlx& f) { f.nodisplay = true; },
                      "Unable to open display"},
        SSetupFailure{"NoGlx", [](SFakeGlx& f) { f.noglx = true; },
                      "X server does not support GLX"},
        SSetupFailure{"NoVideoSync", [](SFakeGlx& f) { f.extensions = "GLX_SGI_swap_control"; },
                      "X server does not support SGI_video_sync"},
        SSetupFailure{"NoExtensionsString", [](SFakeGlx& f) { f.extensions = nullptr; },
                      "X server does not support SGI_video_sync"},
        SSetupFailure{"NoVisual", [](SFakeGlx& f) { f.novisual = true; },
                      "glXChooseVisual returned NULL"},
        SSetupFailure{"NoContext", [](SFakeGlx& f) { f.nocontext = true; },
                      "glXCreateContext returned NULL"},
        SSetupFailure{"MakeCurrentFalse", [](SFakeGlx& f) { f.makecurrentresults = {False}; },
                      "glXMakeCurrent returned 0"},
        SSetupFailure{"MakeCurrentNotExactlyTrue", [](SFakeGlx& f) { f.makecurrentresults = {2}; },
                      "glXMakeCurrent returned 2"},
        SSetupFailure{"NoWaitEntry", [](SFakeGlx& f) { f.nowaitentry = true; },
                      "glXWaitVideoSyncSGI not found"},
        SSetupFailure{"ProbeFails", [](SFakeGlx& f) { f.waitresults = {-3}; },
                      "glXWaitVideoSyncSGI returned -3"},
        SSetupFailure{"NoGetEntry", [](SFakeGlx& f) { f.nogetentry = true; },
                      "glXGetVideoSyncSGI not found"},
        SSetupFailure{"CounterReadFails", [](SFakeGlx& f) { f.getresults = {5}; },
                      "glXGetVideoSyncSGI returned 5"}),
    [](const ::testing::TestParamInfo<SSetupFailure>& info) { return info.param.name; });

TEST_F(VblankWaiterTest, TheWaitEntryIsProbedBeforeTheCounterEntryIsResolved) {
  // The failing probe ends Setup early, so the list of resolved names shows what had been looked
  // up by then: the wait entry alone.
  g_fakeglx.waitresults = {1};
  EXPECT_FALSE(m_waiter.Setup());
  EXPECT_EQ(g_fakeglx.resolved, std::vector<std::string>{"glXWaitVideoSyncSGI"});
}

TEST_F(VblankWaiterTest, OneBlankPerFrameWaitsForEachNextCountByParity) {
  SetUpAt(100);
  for (int frame = 0; frame < 4; frame++) ASSERT_TRUE(m_waiter.Wait(1)) << m_waiter.GetError();
  // One blank per frame still needs a divisor of 2. Every count leaves 0 when divided by 1, so a
  // divisor of 1 could not tell the next blank from the present one.
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 101 % 2}, {2, 102 % 2}, {2, 103 % 2}, {2, 104 % 2}}));
  EXPECT_EQ(g_fakeglx.counter, 104u);
  // The single call is the one from Setup; steady waiting must not bind the context again.
  EXPECT_EQ(g_fakeglx.makecurrents, 1);
}

TEST_F(VblankWaiterTest, ZeroBlanksWaitLikeOne) {
  SetUpAt(100);
  ASSERT_TRUE(m_waiter.Wait(0)) << m_waiter.GetError();
  ASSERT_TRUE(m_waiter.Wait(0)) << m_waiter.GetError();
  // Each call moves the target on by one although it asks for none: 101 is odd, 102 even.
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 1}, {2, 0}}));
  EXPECT_EQ(g_fakeglx.counter, 102u);
}

TEST_F(VblankWaiterTest, OneCallReachesATargetSeveralBlanksAhead) {
  SetUpAt(100);
  g_fakeglx.counter = 101;  // the frame took one blank
  ASSERT_TRUE(m_waiter.Wait(3)) << m_waiter.GetError();
  // The target is 100 + 3 = 103, which leaves 1 when divided by 3. From 101 the counts leave 2, 0
  // and 1, so the first match is the target itself.
  EXPECT_EQ(g_fakeglx.waits, (Waits{{3, 103 % 3}}));
  EXPECT_EQ(g_fakeglx.counter, 103u);
  // The next target counts from 103, not from where the counter happened to be.
  g_fakeglx.counter = 104;
  ASSERT_TRUE(m_waiter.Wait(3)) << m_waiter.GetError();
  EXPECT_EQ(g_fakeglx.waits, (Waits{{3, 1}, {3, 106 % 3}}));
  EXPECT_EQ(g_fakeglx.counter, 106u);
}

TEST_F(VblankWaiterTest, AfterASlowFrameWaitsAreSkippedUntilTheTargetCatchesUp) {
  SetUpAt(100);
  g_fakeglx.counter = 110;  // a frame of 10 blanks with n = 2
  // The target is 102, already 8 behind the counter, so the call returns without waiting.
  ASSERT_TRUE(m_waiter.Wait(2));
  EXPECT_TRUE(g_fakeglx.waits.empty());
  // Frames of one blank each: targets 104 ... 118 stay at or behind the counter 111 ... 118.
  for (int frame = 0; frame < 8; frame++) {
    g_fakeglx.counter++;
    ASSERT_TRUE(m_waiter.Wait(2)) << m_waiter.GetError();
  }
  EXPECT_TRUE(g_fakeglx.waits.empty());
  g_fakeglx.counter++;  // 119, target 120
  ASSERT_TRUE(m_waiter.Wait(2));
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 0}}));
  EXPECT_EQ(g_fakeglx.counter, 120u);
  // The counter rose before each of these calls, so falling behind must not be taken for a stall.
  EXPECT_EQ(g_fakeglx.makecurrents, 1);
  EXPECT_EQ(g_fakeglx.opens, 1);
}

TEST_F(VblankWaiterTest, AStallIsAnsweredByRebindingThenBySettingUpAgain) {
  SetUpAt(100);
  g_fakeglx.counter = 110;
  // The target 101 is behind, so this call does not wait; it only makes 110 the last count seen,
  // against which the next calls are judged.
  ASSERT_TRUE(m_waiter.Wait(1));
  // Frames faster than a blank with the target still behind: the counter stays at 110.
  ASSERT_TRUE(m_waiter.Wait(1)) << m_waiter.GetError();
  EXPECT_EQ(g_fakeglx.makecurrents, 3);  // released and bound again
  EXPECT_NE(g_fakeglx.currentcontext, nullptr);
  EXPECT_EQ(g_fakeglx.opens, 1);
  // The second stall in a row brings a complete new set-up. The old display, window and context
  // must go with it, so one of each remains although two displays were opened.
  ASSERT_TRUE(m_waiter.Wait(1)) << m_waiter.GetError();
  EXPECT_EQ(g_fakeglx.opens, 2);
  EXPECT_EQ(g_fakeglx.displays, 1);
  EXPECT_EQ(g_fakeglx.windows, 1);
  EXPECT_EQ(g_fakeglx.contexts, 1);
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 0}}));  // only the new set-up's probe
  // The new set-up took the counter (110) as its target: waiting resumes from there.
  g_fakeglx.waits.clear();
  ASSERT_TRUE(m_waiter.Wait(1)) << m_waiter.GetError();
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 1}}));
  EXPECT_EQ(g_fakeglx.counter, 111u);
}

TEST_F(VblankWaiterTest, ProgressAfterARebindMakesTheNextStallRebindAgain) {
  SetUpAt(100);
  g_fakeglx.counter = 110;
  ASSERT_TRUE(m_waiter.Wait(1));
  ASSERT_TRUE(m_waiter.Wait(1));  // stall: re-bind
  g_fakeglx.counter = 111;
  ASSERT_TRUE(m_waiter.Wait(1));  // progress
  ASSERT_TRUE(m_waiter.Wait(1));  // stall: re-bind again, no new set-up
  // One call from Setup and two for each re-bind, a release and a bind. The progress to 111 in
  // between puts the recovery back to its first step; without it the second stall would have
  // opened a new display.
  EXPECT_EQ(g_fakeglx.makecurrents, 5);
  EXPECT_EQ(g_fakeglx.opens, 1);
}

TEST_F(VblankWaiterTest, TheCounterWrapLooksLikeAStallAndIsRecovered) {
  // Two blanks before the 32-bit counter wraps. Parity holds across the wrap, since 2 divides
  // 2^32, so the waits themselves stay right and only the check for progress is misled.
  SetUpAt(0xFFFFFFFEu);
  ASSERT_TRUE(m_waiter.Wait(1));
  EXPECT_EQ(g_fakeglx.counter, 0xFFFFFFFFu);
  ASSERT_TRUE(m_waiter.Wait(1));  // target 0, one blank ahead; the counter wraps to 0
  EXPECT_EQ(g_fakeglx.counter, 0u);
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, 1}, {2, 0}}));
  EXPECT_EQ(g_fakeglx.makecurrents, 3);  // 0 is not above 0xFFFFFFFF: re-bind
  // This needs the last count to stay at 0xFFFFFFFF through the re-bind. Had it become 0, a count
  // of 1 would pass for progress and no new set-up would follow.
  ASSERT_TRUE(m_waiter.Wait(1));         // 1 is not either: set up again
  EXPECT_EQ(g_fakeglx.opens, 2);
  // The new probe may have moved the counter, so the start is read back and the expected
  // remainders are worked out from it.
  const uint32_t start = g_fakeglx.counter;
  g_fakeglx.waits.clear();
  ASSERT_TRUE(m_waiter.Wait(1));
  ASSERT_TRUE(m_waiter.Wait(1));
  EXPECT_EQ(g_fakeglx.counter, start + 2);
  EXPECT_EQ(g_fakeglx.waits, (Waits{{2, int((start + 1) % 2)}, {2, int((start + 2) % 2)}}));
  EXPECT_EQ(g_fakeglx.opens, 2);
}

TEST_F(VblankWaiterTest, AFailedCounterReadOrWaitReportsItsResult) {
  SetUpAt(100);
  // A scripted result is used up by one call. The first Wait fails on reading the counter and
  // never gets to wait; the second reads it normally and fails in the wait.
  g_fakeglx.getresults = {-2};
  EXPECT_FALSE(m_waiter.Wait(1));
  EXPECT_EQ(m_waiter.GetError(), "glXGetVideoSyncSGI returned -2");
  EXPECT_TRUE(g_fakeglx.waits.empty());
  g_fakeglx.waitresults = {-1};
  EXPECT_FALSE(m_waiter.Wait(1));
  EXPECT_EQ(m_waiter.GetError(), "glXWaitVideoSyncSGI returned -1");
}

TEST_F(VblankWaiterTest, AFailedRebindReportsTheCallThatFailed) {
  const std::vector<std::pair<std::deque<Bool>, int>> cases = {
      {{False}, 1},        // releasing fails: no second call
      {{True, False}, 2},  // binding again fails
  };
  for (const auto& c : cases) {
    // Replacing the fake below discards its recorded faults before TearDown can see them, so those
    // of the previous round are checked here.
    EXPECT_EQ(g_fakeglx.faults, std::vector<std::string>());
    g_fakeglx = SFakeGlx();
    SetUpAt(100);
    g_fakeglx.counter = 110;
    ASSERT_TRUE(m_waiter.Wait(1));
    // Cleared after Setup so that only the calls made by the re-bind are counted. The scripted
    // results are also set this late, or the bind in Setup would use up the first of them.
    g_fakeglx.makecurrents = 0;
    g_fakeglx.makecurrentresults = c.first;
    EXPECT_FALSE(m_waiter.Wait(1));
    EXPECT_EQ(m_waiter.GetError(), "glXMakeCurrent returned 0");
    EXPECT_EQ(g_fakeglx.makecurrents, c.second);
    // The waiter is shared by both rounds and must let go of everything before the fake, and with
    // it the counts of live objects, is replaced.
    m_waiter.Close();
    ExpectNothingHeld();
  }
}

TEST_F(VblankWaiterTest, AFailedNewSetupReportsItsReasonAndHoldsNothing) {
  SetUpAt(100);
  g_fakeglx.counter = 110;
  ASSERT_TRUE(m_waiter.Wait(1));
  ASSERT_TRUE(m_waiter.Wait(1));  // stall: re-bind
  g_fakeglx.nodisplay = true;
  EXPECT_FALSE(m_waiter.Wait(1));  // stall again: the new set-up fails
  EXPECT_EQ(m_waiter.GetError(), "Unable to open display");
  // No Close has been called: the failed set-up must itself have released the old connection and
  // whatever belonged to it.
  ExpectNothingHeld();
}

TEST_F(VblankWaiterTest, CloseIsSafeInEveryStateAndTwice) {
  m_waiter.Close();
  m_waiter.Close();
  ExpectNothingHeld();
  SetUpAt(5);
  m_waiter.Close();
  ExpectNothingHeld();
  m_waiter.Close();
  ExpectNothingHeld();
  // Set up twice, then let the destructor release it.
  {
    CVblankWaiter waiter;
    ASSERT_TRUE(waiter.Setup());
    // A second Setup must release what the first made; otherwise two displays and two windows
    // would be counted below.
    ASSERT_TRUE(waiter.Setup());
    EXPECT_EQ(g_fakeglx.displays, 1);
    EXPECT_EQ(g_fakeglx.windows, 1);
  }
  // The fixture's own waiter was closed above, so these counts show only what the inner waiter's
  // destructor left behind.
  ExpectNothingHeld();
}

}  // namespace
