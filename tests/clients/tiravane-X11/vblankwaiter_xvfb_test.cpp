// CVblankWaiter on a real Xvfb, whose GLX lacks the video-sync extension (or that runs without
// GLX): set-up stops there and leaves the display open until Close.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "vblankwaiter.h"
#include "xvfb.h"

namespace {

// The number of file descriptors this process has open; a display connection is one of them.
int OpenDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return -1;
  int count = 0;
  while (readdir(directory) != nullptr) count++;
  closedir(directory);
  return count;
}

struct SServer {
  const char* name;
  std::vector<std::string> arguments;  // further Xvfb arguments
  const char* error;
};

void PrintTo(const SServer& c, std::ostream* out) { *out << c.error; }

class VblankWaiterXvfbTest : public ::testing::TestWithParam<SServer> {};

TEST_P(VblankWaiterXvfbTest, SetupFailsAndCloseReleasesTheDisplay) {
  CXvfb xvfb(320, 240, 24, GetParam().arguments);
  ASSERT_TRUE(xvfb.Ok());
  setenv("DISPLAY", xvfb.Name().c_str(), 1);

  CVblankWaiter waiter;
  waiter.Close();  // nothing held yet
  const int before = OpenDescriptors();
  EXPECT_FALSE(waiter.Setup());
  EXPECT_EQ(waiter.GetError(), GetParam().error);
  EXPECT_GT(OpenDescriptors(), before);  // the display stays open until Close
  waiter.Close();
  EXPECT_EQ(OpenDescriptors(), before);
  waiter.Close();
  EXPECT_EQ(OpenDescriptors(), before);
}

// Xvfb renders GLX in software, which has no vertical-blank counter to offer.
INSTANTIATE_TEST_SUITE_P(
    Servers, VblankWaiterXvfbTest,
    ::testing::Values(SServer{"NoVideoSync", {}, "X server does not support SGI_video_sync"},
                      SServer{"NoGlx", {"-extension", "GLX"}, "X server does not support GLX"}),
    [](const ::testing::TestParamInfo<SServer>& info) { return info.param.name; });

TEST(VblankWaiterNoServerTest, SetupFailsWhenNoDisplayIsNamed) {
  unsetenv("DISPLAY");
  CVblankWaiter waiter;
  EXPECT_FALSE(waiter.Setup());
  EXPECT_EQ(waiter.GetError(), "Unable to open display");
  waiter.Close();
}

}  // namespace
