// The XRender grabber's version check against a real X server, whose reported RENDER version is
// replaced by a stand-in for XRenderQueryVersion linked into this test.
// gtest before any X header: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "fakelibrary.h"
#include "grabber-xrender.h"
#include "handlers.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

struct SVersion {
  const char* name;
  Status status;  // what the query returns: 0 when the server gave no answer
  int major, minor;
  const char* error;  // empty: the version is accepted
};

void PrintTo(const SVersion& c, std::ostream* os) { *os << c.name; }

SVersion g_reported = {"", 1, 0, 11, ""};

}  // namespace

// Defined in the executable, so it wins over libXrender's at link time.
Status XRenderQueryVersion(Display*, int* major, int* minor) {
  *major = g_reported.major;
  *minor = g_reported.minor;
  return g_reported.status;
}

namespace {

const SVersion kVersions[] = {
    {"NoAnswer", 0, 0, 11, "Unable to get XRender version"},
    {"V0_9", 1, 0, 9, "Incompatible XRender extension"},
    {"V0_10", 1, 0, 10, ""},
    {"V0_11", 1, 0, 11, ""},
    // Any major version but 0 is refused, whatever the minor one.
    {"V1_0", 1, 1, 0, "Incompatible XRender extension"},
    {"V1_11", 1, 1, 11, "Incompatible XRender extension"},
};

class RenderVersionTest : public ::testing::TestWithParam<SVersion> {
 protected:
  static void SetUpTestSuite() { s_xvfb = new CXvfb(320, 240); }
  static void TearDownTestSuite() {
    delete s_xvfb;
    s_xvfb = nullptr;
  }
  static CXvfb* s_xvfb;
};

CXvfb* RenderVersionTest::s_xvfb = nullptr;

TEST_P(RenderVersionTest, RefusedVersionsFailSetupAndMakeNothing) {
  ASSERT_TRUE(s_xvfb->Ok());
  setenv("DISPLAY", s_xvfb->Name().c_str(), 1);
  XSetErrorHandler(HandleXError);
  g_reported = GetParam();
  const bool accepted = *GetParam().error == '\0';

  CFakeLibrary fake;
  CGrabberXRender grabber(fake.Handle(), &fake.m_stop, false);
  grabber.SetGridSize(16);
  grabber.SetInterval(0.001);
  EXPECT_EQ(grabber.Setup(), accepted);
  EXPECT_EQ(grabber.GetError(), GetParam().error);
  EXPECT_EQ(SegmentsCreatedBy(getpid()).size(), accepted ? 1u : 0u);
  if (accepted) {
    EXPECT_TRUE(grabber.Run());
    EXPECT_EQ(fake.m_frames.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, RenderVersionTest, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<SVersion>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
