// CVblankWaiter on a real Xvfb: its GLX lacks the video-sync extension, so set-up stops there and
// leaves the display open until Close.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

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

TEST(VblankWaiterXvfbTest, SetupFailsWithoutVideoSyncAndCloseReleasesTheDisplay) {
  CXvfb xvfb(320, 240);
  ASSERT_TRUE(xvfb.Ok());
  setenv("DISPLAY", xvfb.Name().c_str(), 1);

  CVblankWaiter waiter;
  waiter.Close();  // nothing held yet
  const int before = OpenDescriptors();
  EXPECT_FALSE(waiter.Setup());
  EXPECT_EQ(waiter.GetError(), "X server does not support SGI_video_sync");
  EXPECT_GT(OpenDescriptors(), before);  // the display stays open until Close
  waiter.Close();
  EXPECT_EQ(OpenDescriptors(), before);
  waiter.Close();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(VblankWaiterXvfbTest, SetupFailsWhenNoDisplayIsNamed) {
  unsetenv("DISPLAY");
  CVblankWaiter waiter;
  EXPECT_FALSE(waiter.Setup());
  EXPECT_EQ(waiter.GetError(), "Unable to open display");
  waiter.Close();
}

}  // namespace
