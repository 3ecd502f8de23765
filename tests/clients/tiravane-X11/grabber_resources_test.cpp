// gtest before any X header: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "fakelibrary.h"
#include "grabber-xgetimage.h"
#include "grabber-xrender.h"
#include "handlers.h"
#include "procfs.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

// One grabber set-up: xrender picks the class that Pass() builds, and preview makes it call
// SetDebug before Setup.
struct SResourceCase {
  const char* name;
  bool xrender;
  bool preview;
};

void PrintTo(const SResourceCase& c, std::ostream* os) { *os << c.name; }

// What one pass could leave behind, here and in the X server.
struct SResources {
  int fds, segments, serverclients, serverfds;
  // Unsigned, so a heap that shrank would wrap in a subtraction; the test adds its allowance to
  // the earlier value instead.
  size_t heap;
};

class ResourceTest : public ::testing::TestWithParam<SResourceCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_xvfb.Ok());
    setenv("DISPLAY", m_xvfb.Name().c_str(), 1);
    XSetErrorHandler(HandleXError);
    // This connection stays open through both measurements, so it counts equally in each and
    // cancels out.
    m_observer = XOpenDisplay(m_xvfb.Name().c_str());
    ASSERT_NE(m_observer, nullptr);
  }
  void TearDown() override {
    if (m_observer != nullptr) XCloseDisplay(m_observer);
  }

  // One connection's worth of grabber: made, set up, one frame, destroyed.
  void Pass() {
    std::unique_ptr<CGrabber> grabber;
    if (GetParam().xrender)
      grabber.reset(new CGrabberXRender(m_fake.Handle(), &m_fake.m_stop, false));
    else
      grabber.reset(new CGrabberXGetImage(m_fake.Handle(), &m_fake.m_stop, false));
    grabber->SetGridSize(GetParam().xrender ? 64 : 8);
    grabber->SetInterval(0.001);
    if (GetParam().preview) grabber->SetDebug(nullptr);
    // The fake library is shared by all passes: a stop flag left set would end the next Run early,
    // and kept frames would break the count of one and grow the heap.
    m_fake.m_stop = false;
    m_fake.m_frames.clear();
    ASSERT_TRUE(grabber->Setup()) << grabber->GetError();
    ASSERT_TRUE(grabber->Run());
    ASSERT_EQ(m_fake.m_frames.size(), 1u);
  }

  SResources Measure() {
    XSync(m_observer, False);
    return {OpenDescriptors(getpid()), static_cast<int>(SegmentsCreatedBy(getpid()).size()),
            CountServerClients(m_observer), OpenDescriptors(m_xvfb.Pid()), HeapInUse()};
  }

  CXvfb m_xvfb{320, 240};
  Display* m_observer = nullptr;
  CFakeLibrary m_fake;
};

TEST_P(ResourceTest, TwoHundredConnectionsLeaveNothingBehind) {
  // Warm-up: Xlib and the C library keep a few one-time allocations.
  for (int i = 0; i < 3; i++) ASSERT_NO_FATAL_FAILURE(Pass());
  const SResources before = Measure();
  // The observer is itself a client, so a count of zero means the counting failed, and the
  // equality check below would prove nothing.
  ASSERT_GE(before.serverclients, 1);
  // An ASSERT inside Pass() only returns from Pass(); this wrapper is what ends the test.
  for (int i = 0; i < 200; i++) ASSERT_NO_FATAL_FAILURE(Pass());
  const SResources after = Measure();
  EXPECT_EQ(after.fds, before.fds);
  // Compared with zero, not with the earlier count, so a segment left by the warm-up fails too.
  EXPECT_EQ(after.segments, 0);
  EXPECT_EQ(after.serverclients, before.serverclients);
  EXPECT_EQ(after.serverfds, before.serverfds);
  // Less than 100 bytes a pass.
  EXPECT_LT(after.heap, before.heap + 20000) << after.heap - before.heap;
}

INSTANTIATE_TEST_SUITE_P(Methods, ResourceTest,
                         ::testing::Values(SResourceCase{"XRender", true, false},
                                           SResourceCase{"XRenderWithPreview", true, true},
                                           SResourceCase{"XGetImageWithPreview", false, true}),
                         [](const ::testing::TestParamInfo<SResourceCase>& info) {
                           return info.param.name;
                         });

}  // namespace
