// gtest before any X header: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fakelibrary.h"
#include "grabber-xgetimage.h"
#include "handlers.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

// Every pixel value says where it is: x in bits 12-21, y in bits 0-11.
unsigned long CoordinatePixel(int x, int y) { return (static_cast<unsigned long>(x) << 12) | y; }
// Undoes CoordinatePixel for x: red holds its upper bits, the high half of green its lowest four.
// Column 599 is 0x257, so red is 0x25, the high half of green is 7, and 37 * 16 + 7 gives 599
// again.
int ColumnOf(const SColour& c) { return (c.red << 4) | (c.green >> 4); }
// The low half of green holds bits 8-11 of y, blue the rest. Row 449 is 0x1c1: 1 * 256 + 193.
int RowOf(const SColour& c) { return ((c.green & 0xf) << 8) | c.blue; }

class XGetImageTest : public ::testing::Test {
 protected:
  // Call this before Make(), since DISPLAY must name the new server by the time the grabber
  // connects. A failed ASSERT here returns from Start only, not from the test that called it.
  void Start(int width, int height, int depth = 24) {
    m_xvfb.reset(new CXvfb(width, height, depth));
    ASSERT_TRUE(m_xvfb->Ok());
    setenv("DISPLAY", m_xvfb->Name().c_str(), 1);
    XSetErrorHandler(HandleXError);
    // The flag is global, so an error from an earlier test would otherwise still show in this one.
    g_xerror = false;
  }
  // A grabber on the fake library, paced fast.
  CGrabberXGetImage* Make(int gridsize) {
    m_grabber.reset(new CGrabberXGetImage(m_fake.Handle(), &m_fake.m_stop, false));
    m_grabber->SetGridSize(gridsize);
    m_grabber->SetInterval(0.001);
    // The fixture keeps ownership; the pointer is good until m_grabber is next reset.
    return m_grabber.get();
  }

  // Members are destroyed in reverse order: the grabber goes first, while the fake library and the
  // X server it uses still exist.
  std::unique_ptr<CXvfb> m_xvfb;
  CFakeLibrary m_fake;
  std::unique_ptr<CGrabberXGetImage> m_grabber;
};

// The expected values are (size - 1) * i / n, rounded down. For 640 and 16, i = 1 gives 639 / 16 =
// 39 and i = 15 gives 9585 / 16 = 599.
TEST(SamplePositionTest, StaysShortOfTheFarEdge) {
  const std::vector<int> columns = {0,   39,  79,  119, 159, 199, 239, 279,
                                    319, 359, 399, 439, 479, 519, 559, 599};
  const std::vector<int> rows = {0,   29,  59,  89,  119, 149, 179, 209,
                                 239, 269, 299, 329, 359, 389, 419, 449};
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(SamplePosition(640, i, 16), columns[i]);
    EXPECT_EQ(SamplePosition(480, i, 16), rows[i]);
  }
  EXPECT_EQ(SamplePosition(640, 0, 1), 0);
  // A grid too large for 32-bit products still lands inside the screen.
  EXPECT_EQ(SamplePosition(32767, 99999, 100000), 32765);
}

TEST_F(XGetImageTest, ReadsEveryGridPointWithItsColour) {
  Start(640, 480);
  ASSERT_TRUE(PaintRoot(m_xvfb->Name(), CoordinatePixel));
  CGrabberXGetImage* grabber = Make(16);
  m_fake.m_stopafter = 2;
  ASSERT_TRUE(grabber->Setup()) << grabber->GetError();
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");

  // One entry for two frames: the scan range is announced once, not with each frame.
  ASSERT_EQ(m_fake.m_scanranges, (std::vector<std::pair<int, int>>{{16, 16}}));
  ASSERT_EQ(m_fake.m_frames.size(), 2u);
  for (const Frame& frame : m_fake.m_frames) {
    ASSERT_EQ(frame.size(), 256u);
    for (const auto& [position, colour] : frame) {
      EXPECT_EQ(ColumnOf(colour), SamplePosition(640, position.first, 16));
      EXPECT_EQ(RowOf(colour), SamplePosition(480, position.second, 16));
    }
  }
  // The loop above takes its expectations from SamplePosition, so these plain numbers also catch a
  // mistake in that function.
  EXPECT_EQ(ColumnOf(m_fake.m_frames[0].at({15, 15})), 599);
  EXPECT_EQ(RowOf(m_fake.m_frames[0].at({15, 15})), 449);
  // One entry per frame, 0 because Make() passes false as the grabber's last argument.
  EXPECT_EQ(m_fake.m_syncs, (std::vector<int>{0, 0}));
  EXPECT_EQ(m_fake.m_badcalls, 0);
}

TEST_F(XGetImageTest, OneByOneGridReadsTheOrigin) {
  Start(640, 480);
  ASSERT_TRUE(
      PaintRoot(m_xvfb->Name(), [](int x, int y) { return CoordinatePixel(x + 1, y + 2); }));
  CGrabberXGetImage* grabber = Make(1);
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  ASSERT_EQ(m_fake.m_frames.size(), 1u);
  ASSERT_EQ(m_fake.m_frames[0].size(), 1u);
  // The painted pixel is shifted by (1, 2), so a true reading of the origin differs from a colour
  // that was merely left at zero.
  EXPECT_EQ(ColumnOf(m_fake.m_frames[0].at({0, 0})), 1);
  EXPECT_EQ(RowOf(m_fake.m_frames[0].at({0, 0})), 2);
}

// On a 16-bit screen the channel masks, not fixed shifts, give the colour.
TEST_F(XGetImageTest, SplitsSixteenBitPixelsByTheVisualMasks) {
  Start(640, 480, 16);
  ASSERT_TRUE(PaintRoot(m_xvfb->Name(), [](int x, int y) -> unsigned long {
    // Grid point 1 reads x 319 and y 239.
    if (y < 200) return x < 300 ? 0xf800 : 0x07e0;
    return x < 300 ? 0x001f : 0x8410;
  }));
  CGrabberXGetImage* grabber = Make(2);
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  ASSERT_EQ(m_fake.m_frames.size(), 1u);
  const Frame& frame = m_fake.m_frames[0];
  EXPECT_EQ(frame.at({0, 0}), (SColour{255, 0, 0}));
  EXPECT_EQ(frame.at({1, 0}), (SColour{0, 255, 0}));
  EXPECT_EQ(frame.at({0, 1}), (SColour{0, 0, 255}));
  // 0x8410 holds red 16 of 31, green 32 of 63 and blue 16 of 31. Stretched to 0-255 these are
  // about 131.6, 129.5 and 131.6, hence 132, 130 and 132.
  EXPECT_EQ(frame.at({1, 1}), (SColour{132, 130, 132}));
}

// The sample that falls outside the shrunk screen is skipped; the rest of the frame and the next
// frames use the new size, and the frame is still sent.
TEST_F(XGetImageTest, FollowsAShrinkingScreen) {
  Start(640, 480);
  ASSERT_TRUE(PaintRoot(m_xvfb->Name(), CoordinatePixel));
  CGrabberXGetImage* grabber = Make(16);
  m_fake.m_stopafter = 2;
  bool resized = false;
  m_fake.m_onpixel = [&](int x, int y) {
    // The resize happens in the middle of the first frame, between two samples of row 8. The guard
    // keeps the second frame, which passes (0, 8) again, from resizing once more.
    if (!resized && x == 0 && y == 8) resized = ResizeScreen(m_xvfb->Name(), 320, 240);
  };
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");
  ASSERT_TRUE(resized);
  ASSERT_EQ(m_fake.m_frames.size(), 2u);

  // Row 8 at the old size is y 239, inside the new screen; column 9 (x 359) is the first outside.
  const Frame& first = m_fake.m_frames[0];
  EXPECT_EQ(first.size(), 255u);
  EXPECT_EQ(first.count({9, 8}), 0u);
  // Column 8 at the old size is x 319, the last one inside the new screen, so this sample still
  // succeeds with the old positions.
  EXPECT_EQ(ColumnOf(first.at({8, 8})), 319);
  EXPECT_EQ(RowOf(first.at({8, 8})), 239);
  // The failed sample at column 9 made the grabber take up the new size: column 10 is now x 199,
  // where the old size would give 399.
  EXPECT_EQ(ColumnOf(first.at({10, 8})), SamplePosition(320, 10, 16));
  EXPECT_EQ(RowOf(first.at({10, 8})), SamplePosition(240, 8, 16));
  EXPECT_EQ(RowOf(first.at({0, 15})), SamplePosition(240, 15, 16));

  const Frame& second = m_fake.m_frames[1];
  ASSERT_EQ(second.size(), 256u);
  for (const auto& [position, colour] : second) {
    EXPECT_EQ(ColumnOf(colour), SamplePosition(320, position.first, 16));
    EXPECT_EQ(RowOf(colour), SamplePosition(240, position.second, 16));
  }
  EXPECT_FALSE(g_xerror);
}

// Each sample's raw pixel lands at (x, y) of the preview image, drawn centred in the window.
TEST_F(XGetImageTest, PreviewShowsTheRawSamples) {
  Start(640, 480);
  ASSERT_TRUE(PaintRoot(m_xvfb->Name(), CoordinatePixel));
  CXvfb preview(320, 240);
  ASSERT_TRUE(preview.Ok());
  Display* observer = XOpenDisplay(preview.Name().c_str());
  ASSERT_NE(observer, nullptr);
  XImage* shown = nullptr;
  m_fake.m_stopafter = 2;
  m_fake.m_onframe = [&](int frames) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(observer, DefaultRootWindow(observer), &root, &parent, &children, &count);
    // Taken inside the callback because the window has to exist while it is read. If it is not the
    // root's single child, shown stays null and the test fails below. An image 16 pixels wide
    // centred in a 200-pixel window starts at (200 - 16) / 2 = 92.
    if (frames == 2 && count == 1)
      shown = XGetImage(observer, children[0], 92, 92, 16, 16, AllPlanes, ZPixmap);
    if (children != nullptr) XFree(children);
  };
  CGrabberXGetImage* grabber = Make(16);
  // The preview goes to a second server, so its window cannot cover the pixels being sampled on
  // the first.
  grabber->SetDebug(preview.Name().c_str());
  ASSERT_TRUE(grabber->Setup()) << grabber->GetError();
  EXPECT_TRUE(grabber->Run());
  ASSERT_NE(shown, nullptr);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(XGetPixel(shown, x, y),
                CoordinatePixel(SamplePosition(640, x, 16), SamplePosition(480, y, 16)))
          << x << "," << y;
  XDestroyImage(shown);
  XCloseDisplay(observer);
  // Before the preview server goes: Xlib exits the process on a lost connection.
  m_grabber.reset();
}

TEST_F(XGetImageTest, StopMidFrameSendsTheSamplesTaken) {
  Start(640, 480);
  CGrabberXGetImage* grabber = Make(16);
  // Far more frames than the test needs, so it is the stop flag that ends the run and not the
  // frame limit.
  m_fake.m_stopafter = 100;
  m_fake.m_onpixel = [&](int x, int y) {
    if (x == 5 && y == 3) m_fake.m_stop = true;
  };
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");
  ASSERT_EQ(m_fake.m_frames.size(), 1u);
  // Samples go row by row: rows 0 to 2 are complete, and row 3 has columns 0 to 5, as the sample
  // that raised the flag is still sent. That makes 48 + 6 = 54.
  EXPECT_EQ(m_fake.m_frames[0].size(), 3u * 16 + 6);
  EXPECT_EQ(m_fake.m_frames[0].count({6, 3}), 0u);
}

TEST_F(XGetImageTest, StopBeforeRunSendsNothing) {
  Start(64, 64);
  CGrabberXGetImage* grabber = Make(4);
  ASSERT_TRUE(grabber->Setup());
  m_fake.m_stop = true;
  // A requested stop is not a failure: Run still returns true and leaves the error text empty.
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");
  EXPECT_TRUE(m_fake.m_frames.empty());
}

TEST_F(XGetImageTest, FailedSendEndsThePassWithTheLibraryText) {
  Start(64, 64);
  // Built by hand because Make() passes false as the last argument; true here is what turns the
  // sync values below into 1.
  m_grabber.reset(new CGrabberXGetImage(m_fake.Handle(), &m_fake.m_stop, true));
  m_grabber->SetGridSize(4);
  m_grabber->SetInterval(0.001);
  m_fake.m_failafter = 3;
  m_fake.m_errortext = "connection lost";
  ASSERT_TRUE(m_grabber->Setup());
  // Run returns true even though a send failed, so the error text is the only sign of it.
  EXPECT_TRUE(m_grabber->Run());
  EXPECT_EQ(m_grabber->GetError(), "connection lost");
  EXPECT_EQ(m_fake.m_frames.size(), 3u);
  EXPECT_EQ(m_fake.m_syncs, (std::vector<int>{1, 1, 1}));
  // The failure ends the pass without raising the stop flag, so a caller can tell a lost
  // connection from a requested stop.
  EXPECT_FALSE(m_fake.m_stop);
}

}  // namespace
