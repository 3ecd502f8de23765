// gtest before any X header: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "fakelibrary.h"
#include "grabber-base.h"
#include "grabber-xrender.h"
#include "handlers.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

// Masks and a pixel value go in, and colour is what Split must produce from them.
struct SSplitCase {
  unsigned long red, green, blue;  // masks
  unsigned long pixel;
  SColour colour;
};

// The 565 pixel 0x8410 holds red 16 of 31, green 32 of 63 and blue 16 of 31, which scale to 131.6,
// 129.5 and 131.6 and round to 132, 130 and 132. In the 30-bit case red 512 of 1023 gives 127.6,
// so 128, and blue 4 of 1023 gives 0.997, so 1.
TEST(PixelSplitterTest, FollowsTheChannelMasks) {
  const SSplitCase cases[] = {
      // The usual layout: plain shifts, a higher byte ignored.
      {0xff0000, 0xff00, 0xff, 0xab123456, {0x12, 0x34, 0x56}},
      {0xff0000, 0xff00, 0xff, 0xffffff, {255, 255, 255}},
      // No masks (not TrueColor): the usual layout too.
      {0, 0, 0, 0x123456, {0x12, 0x34, 0x56}},
      // 16-bit 565, scaled to 0-255 with rounding.
      {0xf800, 0x07e0, 0x001f, 0xf800, {255, 0, 0}},
      {0xf800, 0x07e0, 0x001f, 0x07e0, {0, 255, 0}},
      {0xf800, 0x07e0, 0x001f, 0x8410, {132, 130, 132}},
      // 30-bit 10-10-10.
      {0x3ff00000, 0xffc00, 0x3ff, 0x3ff00000, {255, 0, 0}},
      {0x3ff00000, 0xffc00, 0x3ff, 512ul << 20 | 1023ul << 10 | 4, {128, 255, 1}},
      // Blue in the high byte.
      {0xff, 0xff00, 0xff0000, 0x123456, {0x56, 0x34, 0x12}},
  };
  for (const SSplitCase& c : cases) {
    CPixelSplitter splitter;
    splitter.SetMasks(c.red, c.green, c.blue);
    // Starts outside 0 to 255, so a channel that Split leaves unwritten cannot pass for a colour.
    int rgb[3] = {-1, -1, -1};
    splitter.Split(c.pixel, rgb);
    EXPECT_EQ((SColour{rgb[0], rgb[1], rgb[2]}), c.colour) << std::hex << c.pixel;
  }
}

// A base grabber that counts its method set-up.
class CCountingGrabber : public CGrabber {
 public:
  using CGrabber::CGrabber;
  // Always succeeds, so m_setups tells whether and how often Setup got as far as the method.
  bool SetupMethod() override {
    m_setups++;
    return true;
  }
  int m_setups = 0;
};

// One grabber goes through all the cases, so each failed Setup must also replace the error text of
// the one before.
TEST(GrabberSetupTest, NoDisplayGivesTheDisplayText) {
  std::atomic<bool> stop{false};
  CCountingGrabber grabber(nullptr, &stop, false);
  grabber.SetGridSize(16);
  grabber.SetInterval(0.1);
  const struct {
    const char* display;  // null: DISPLAY unset
    const char* error;
  } cases[] = {
      {nullptr, "unable to open display, DISPLAY environment variable not set"},
      // Set but empty: the value, nothing, follows the blank.
      {"", "unable to open display "},
      {":64999", "unable to open display :64999"},
  };
  for (const auto& c : cases) {
    if (c.display == nullptr)
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", c.display, 1);
    EXPECT_FALSE(grabber.Setup());
    EXPECT_EQ(grabber.GetError(), c.error);
  }
  // None of the failures may reach the method set-up, which needs an open display.
  EXPECT_EQ(grabber.m_setups, 0);
}

TEST(GrabberSetupTest, SuccessClearsTheErrorAndPlainRunFails) {
  CXvfb xvfb(64, 64);
  ASSERT_TRUE(xvfb.Ok());
  std::atomic<bool> stop{false};
  CCountingGrabber grabber(nullptr, &stop, false);
  grabber.SetGridSize(16);
  grabber.SetInterval(0.1);
  unsetenv("DISPLAY");
  EXPECT_FALSE(grabber.Setup());
  setenv("DISPLAY", xvfb.Name().c_str(), 1);
  EXPECT_TRUE(grabber.Setup());
  EXPECT_EQ(grabber.GetError(), "");
  // Setup ran twice, but the first attempt failed at the display, so only the second one counts.
  EXPECT_EQ(grabber.m_setups, 1);

  // The base class can be set up without a capture method of its own, but its Run must report
  // failure.
  CGrabber plain(nullptr, &stop, false);
  plain.SetGridSize(16);
  plain.SetInterval(0.1);
  EXPECT_TRUE(plain.Setup());
  EXPECT_FALSE(plain.Run());
}

// Xvfb has no vertical-blank counter, so the waiter's set-up fails there.
TEST(GrabberSetupTest, FailingVblankSetupKeepsTheWaiterText) {
  CXvfb xvfb(64, 64);
  ASSERT_TRUE(xvfb.Ok());
  setenv("DISPLAY", xvfb.Name().c_str(), 1);
  // Xlib's default handler ends the process on a protocol error, which would take the whole test
  // run with it.
  XSetErrorHandler(HandleXError);
  // Serves twice: its Setup shows whether this server can count blanks at all, and its error text
  // is what the grabber must pass on.
  CVblankWaiter waiter;
  if (waiter.Setup()) GTEST_SKIP() << "this X server counts vertical blanks";
  std::atomic<bool> stop{false};
  CCountingGrabber grabber(nullptr, &stop, false);
  grabber.SetGridSize(16);
  // A negative interval asks for vertical blanks instead of seconds, here every single one.
  grabber.SetInterval(-1);
  EXPECT_FALSE(grabber.Setup());
  EXPECT_EQ(grabber.GetError(), waiter.GetError());
  EXPECT_EQ(grabber.m_setups, 0);
}

// The grabbed screen and the preview live on two servers, so the preview window is the only
// window on its screen.
class PreviewTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running. DISPLAY names the grabbed screen
  // only; tests pass the preview server's name to SetDebug.
  void SetUp() override {
    ASSERT_TRUE(m_screen.Ok());
    ASSERT_TRUE(m_previewserver.Ok());
    setenv("DISPLAY", m_screen.Name().c_str(), 1);
    XSetErrorHandler(HandleXError);
    m_observer = XOpenDisplay(m_previewserver.Name().c_str());
    ASSERT_NE(m_observer, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the observer may never have been opened.
    // Closing it here comes before the members' destructors stop the servers.
    if (m_observer != nullptr) XCloseDisplay(m_observer);
  }
  // The top-level windows of the preview display.
  std::vector<Window> Windows() {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(m_observer, DefaultRootWindow(m_observer), &root, &parent, &children, &count);
    // Copied before the list is freed. Without any windows the pointer is null and the count 0,
    // which gives an empty vector.
    std::vector<Window> windows(children, children + count);
    if (children != nullptr) XFree(children);
    return windows;
  }

  CXvfb m_screen{640, 480};
  CXvfb m_previewserver{640, 480};
  // A connection of the test's own, so it sees what the server holds and not what the grabber
  // believes it has drawn.
  Display* m_observer = nullptr;
  CFakeLibrary m_fake;
};

// side is max(gridsize, 200) and offset is (side - gridsize) / 2 rounded down: 65 leaves a margin
// of 135 and so an offset of 67.
struct SPreviewCase {
  int gridsize, side, offset;
};

void PrintTo(const SPreviewCase& c, std::ostream* os) { *os << "N=" << c.gridsize; }

class PreviewGeometryTest : public PreviewTest,
                            public ::testing::WithParamInterface<SPreviewCase> {};

// The window is max(N, 200) square at (0, 0) and shows the N x N image centred.
TEST_P(PreviewGeometryTest, WindowSizeAndImagePlace) {
  const SPreviewCase c = GetParam();
  // Red grows from 0 to 255 across and green from 0 to 255 down, so a shifted or mirrored image is
  // noticed. Blue is 0x40 everywhere, which keeps every sample different from the black margin.
  ASSERT_TRUE(PaintRoot(m_screen.Name(), [](int x, int y) {
    return static_cast<unsigned long>((x * 255 / 639) << 16 | (y * 255 / 479) << 8 | 0x40);
  }));
  // Zeroed, and shown is null, so the checks after the run fail if the callback never got to a
  // window.
  XWindowAttributes attrs{};
  XImage* shown = nullptr;
  m_fake.m_onframe = [&](int frames) {
    // The drawing of frame 1 is on the server by the send of frame 2.
    if (frames != 2) return;
    const std::vector<Window> windows = Windows();
    // Leaves only the callback when it fails; the test itself goes on to the check of shown.
    ASSERT_EQ(windows.size(), 1u);
    XGetWindowAttributes(m_observer, windows[0], &attrs);
    shown = XGetImage(m_observer, windows[0], 0, 0, c.side, c.side, AllPlanes, ZPixmap);
  };
  m_fake.m_stopafter = 2;
  {
    // The block ends the grabber's life before the last check, which expects its window to be
    // gone.
    CGrabberXRender grabber(m_fake.Handle(), &m_fake.m_stop, false);
    grabber.SetGridSize(c.gridsize);
    grabber.SetInterval(0.001);
    grabber.SetDebug(m_previewserver.Name().c_str());
    ASSERT_TRUE(grabber.Setup()) << grabber.GetError();
    EXPECT_TRUE(grabber.Run());
  }
  EXPECT_EQ(attrs.x, 0);
  EXPECT_EQ(attrs.y, 0);
  EXPECT_EQ(attrs.width, c.side);
  EXPECT_EQ(attrs.height, c.side);
  EXPECT_EQ(attrs.border_width, 0);
  EXPECT_EQ(attrs.map_state, IsViewable);
  ASSERT_NE(shown, nullptr);
  CPixelSplitter splitter;
  // The window was read during the send of frame 2, so it shows the samples of frame 1.
  const Frame& first = m_fake.m_frames[0];
  for (int y = 0; y < c.side; y++) {
    for (int x = 0; x < c.side; x++) {
      int rgb[3];
      splitter.Split(XGetPixel(shown, x, y), rgb);
      const SColour colour{rgb[0], rgb[1], rgb[2]};
      // Turns a window pixel into a grid cell. For N 16 the offset is 92: pixels 92 to 107 become
      // cells 0 to 15, and pixel 91 becomes -1, which belongs to the black margin.
      const int gx = x - c.offset, gy = y - c.offset;
      if (gx >= 0 && gy >= 0 && gx < c.gridsize && gy < c.gridsize)
        ASSERT_EQ(colour, first.at({gx, gy})) << x << "," << y;
      else
        ASSERT_EQ(colour, (SColour{0, 0, 0})) << x << "," << y;
    }
  }
  XDestroyImage(shown);
  // The teardown took the window away.
  EXPECT_TRUE(Windows().empty());
}

// The sizes cover even margins, the odd one of 65, and 201 as the first size past the minimum,
// where the margin disappears.
INSTANTIATE_TEST_SUITE_P(Sizes, PreviewGeometryTest,
                         ::testing::Values(SPreviewCase{16, 200, 92}, SPreviewCase{64, 200, 68},
                                           SPreviewCase{65, 200, 67}, SPreviewCase{201, 201, 0},
                                           SPreviewCase{250, 250, 0}),
                         [](const ::testing::TestParamInfo<SPreviewCase>& info) {
                           return "N" + std::to_string(info.param.gridsize);
                         });

TEST_F(PreviewTest, TitleShowsTheFrameRate) {
  std::vector<std::string> titles;
  m_fake.m_onframe = [&](int) {
    for (Window window : Windows()) {
      char* name = nullptr;
      // A window without a title yet yields no name and adds nothing to the list.
      if (XFetchName(m_observer, window, &name) && name != nullptr) {
        titles.push_back(name);
        XFree(name);
      }
    }
  };
  // Seven frames at 0.3 s spread over about 1.8 s, which leaves time for a rate to be measured and
  // shown.
  m_fake.m_stopafter = 7;
  CGrabberXRender grabber(m_fake.Handle(), &m_fake.m_stop, false);
  grabber.SetGridSize(16);
  grabber.SetInterval(0.3);
  grabber.SetDebug(m_previewserver.Name().c_str());
  ASSERT_TRUE(grabber.Setup());
  EXPECT_TRUE(grabber.Run());
  ASSERT_FALSE(titles.empty());
  // Accepts a whole number or one with decimals, such as 3 fps or 3.3 fps, since the measured rate
  // varies with the machine.
  EXPECT_TRUE(std::regex_match(titles.back(), std::regex("[0-9]+(\\.[0-9]+)? fps")))
      << titles.back();
}

TEST_F(PreviewTest, UnopenablePreviewIsReportedAndTheRunGoesOn) {
  m_fake.m_stopafter = 2;
  CGrabberXRender grabber(m_fake.Handle(), &m_fake.m_stop, false);
  grabber.SetGridSize(16);
  grabber.SetInterval(0.001);
  // The capture surrounds SetDebug alone, so the message must come from that call and not later
  // from Setup or Run.
  testing::internal::CaptureStderr();
  grabber.SetDebug(":64999");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: unable to open debug display :64999\n");
  ASSERT_TRUE(grabber.Setup());
  EXPECT_TRUE(grabber.Run());
  // Both frames were sent, so the missing preview did not cut the run short.
  EXPECT_EQ(m_fake.m_frames.size(), 2u);
}

// Without the debug flag the grabber holds one connection to the grabbed display only.
TEST_F(PreviewTest, NoPreviewMeansNoSecondConnection) {
  Display* observer = XOpenDisplay(m_screen.Name().c_str());
  ASSERT_NE(observer, nullptr);
  // Counted after both observers are connected, so any later difference comes from the grabber.
  const int before = CountServerClients(observer);
  const int previewbefore = CountServerClients(m_observer);
  // Starts at -1, which no count can equal, so a callback that never ran fails the comparisons.
  int during = -1, previewduring = -1;
  m_fake.m_onframe = [&](int) {
    during = CountServerClients(observer);
    previewduring = CountServerClients(m_observer);
  };
  CGrabberXRender grabber(m_fake.Handle(), &m_fake.m_stop, false);
  grabber.SetGridSize(16);
  grabber.SetInterval(0.001);
  ASSERT_TRUE(grabber.Setup());
  EXPECT_TRUE(grabber.Run());
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(previewduring, previewbefore);
  XCloseDisplay(observer);
}

}  // namespace
