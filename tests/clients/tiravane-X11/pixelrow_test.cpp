// ReadPixelRow against XGetPixel: the same value for every pixel of images in every layout the
// row reader reads itself (24 and 32 bits a pixel, both byte orders, depths 24, 30 and 32), and
// of images read back from every visual of Xvfb screens of each depth it runs; ReadColourRow
// against the splitter's colours of those values, split the usual way and by the image's masks.
// gtest before Xlib, whose macros (None, Bool) clash with its names.
// clang-format off
#include <gtest/gtest.h>
#include "pixelrow.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "xvfb.h"

namespace {

// Every pixel of the image read by rows equals XGetPixel's value, and its colour read by rows the
// split of that value, for the usual split and one by the image's masks; the first mismatch fails.
void ExpectRowsMatchXGetPixel(XImage* image, const std::string& what) {
  CPixelSplitter masked;
  masked.SetMasks(image->red_mask, image->green_mask, image->blue_mask);
  std::vector<unsigned long> row(image->width);
  std::vector<int> colours(3 * static_cast<size_t>(image->width));
  for (int y = 0; y < image->height; y++) {
    ReadPixelRow(image, y, row.data());
    for (int x = 0; x < image->width; x++) {
      const unsigned long expected = XGetPixel(image, x, y);
      ASSERT_EQ(row[x], expected) << what << " at " << x << "," << y;
    }
    for (const CPixelSplitter& splitter : {CPixelSplitter(), masked}) {
      std::vector<unsigned long> scratch(image->width);
      ReadColourRow(image, y, splitter, scratch.data(), colours.data());
      for (int x = 0; x < image->width; x++) {
        int expected[3];
        splitter.Split(XGetPixel(image, x, y), expected);
        const std::vector<int> got(colours.begin() + 3 * x, colours.begin() + 3 * x + 3);
        ASSERT_EQ(got, std::vector<int>(expected, expected + 3))
            << what << (splitter.Usual() ? ", usual split" : ", split by masks") << " at " << x
            << "," << y;
      }
    }
  }
}

struct SLayout {
  int bitsperpixel;
  int depth;
  int byteorder;
};

void PrintTo(const SLayout& l, std::ostream* os) {
  *os << l.bitsperpixel << " bits a pixel, depth " << l.depth
      << (l.byteorder == MSBFirst ? ", MSB first" : ", LSB first");
}

class PixelRowLayoutTest : public ::testing::TestWithParam<SLayout> {};

// An image of random bytes built by hand, so that both byte orders are read whatever the host.
TEST_P(PixelRowLayoutTest, MatchesXGetPixel) {
  const SLayout layout = GetParam();
  const int width = 37, height = 5;  // odd, so that rows end in padding
  std::vector<char> data;
  XImage image = {};
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  image.byte_order = layout.byteorder;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = layout.byteorder;
  image.bitmap_pad = 32;
  image.depth = layout.depth;
  image.bits_per_pixel = layout.bitsperpixel;
  image.bytes_per_line = (width * layout.bitsperpixel + 31) / 32 * 4;
  data.resize(static_cast<size_t>(image.bytes_per_line) * height);
  std::mt19937 random(layout.bitsperpixel * 1000 + layout.depth * 10 + layout.byteorder);
  for (char& c : data) c = static_cast<char>(random());
  image.data = data.data();
  // Masks of a 10-10-10 layout at 30 bits and more, of 5-6-5 below, so that the split by masks
  // is not the usual one.
  image.red_mask = layout.depth >= 30 ? 0x3ff00000 : 0xf800;
  image.green_mask = layout.depth >= 30 ? 0xffc00 : 0x7e0;
  image.blue_mask = layout.depth >= 30 ? 0x3ff : 0x1f;
  ASSERT_NE(XInitImage(&image), 0);
  ExpectRowsMatchXGetPixel(&image, "layout");
}

INSTANTIATE_TEST_SUITE_P(Layouts, PixelRowLayoutTest,
                         ::testing::Values(SLayout{32, 24, LSBFirst}, SLayout{32, 24, MSBFirst},
                                           SLayout{32, 30, LSBFirst}, SLayout{32, 30, MSBFirst},
                                           SLayout{32, 32, LSBFirst}, SLayout{32, 32, MSBFirst},
                                           SLayout{24, 24, LSBFirst}, SLayout{24, 24, MSBFirst},
                                           SLayout{16, 16, LSBFirst}, SLayout{16, 16, MSBFirst}));

class PixelRowScreenTest : public ::testing::TestWithParam<int> {};

// For each visual of a screen of this depth: a pixmap of the visual's depth filled with random
// pixel values, read back as the server sends it.
TEST_P(PixelRowScreenTest, EveryVisualMatchesXGetPixel) {
  const int depth = GetParam();
  CXvfb xvfb(64, 48, depth);
  if (!xvfb.Ok()) GTEST_SKIP() << "Xvfb does not run a screen of depth " << depth;
  Display* display = XOpenDisplay(xvfb.Name().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  XVisualInfo wanted = {};
  wanted.screen = DefaultScreen(display);
  int count = 0;
  XVisualInfo* visuals = XGetVisualInfo(display, VisualScreenMask, &wanted, &count);
  ASSERT_GT(count, 0);
  std::mt19937 random(depth);
  const int width = 29, height = 7;
  for (int i = 0; i < count; i++) {
    const XVisualInfo& visual = visuals[i];
    const std::string what = "screen depth " + std::to_string(depth) + ", visual " +
                             std::to_string(visual.visualid) + " of depth " +
                             std::to_string(visual.depth);
    const Pixmap pixmap = XCreatePixmap(display, root, width, height, visual.depth);
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XImage* source = XCreateImage(display, visual.visual, visual.depth, ZPixmap, 0, nullptr, width,
                                  height, 32, 0);
    source->data = static_cast<char*>(malloc(static_cast<size_t>(source->bytes_per_line) * height));
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) XPutPixel(source, x, y, random());
    XPutImage(display, pixmap, gc, source, 0, 0, 0, 0, width, height);
    XImage* read = XGetImage(display, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(read, nullptr) << what;
    ExpectRowsMatchXGetPixel(read, what);
    XDestroyImage(read);
    XDestroyImage(source);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
  }
  XFree(visuals);
  XCloseDisplay(display);
}

INSTANTIATE_TEST_SUITE_P(Depths, PixelRowScreenTest, ::testing::Values(8, 15, 16, 24, 30));

}  // namespace
