#include "pixelrow.h"

#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const int kCacheLine = 64;  // bytes

// The bits a pixel value keeps: XGetPixel drops those above the depth.
unsigned long DepthMask(int depth) { return depth >= 32 ? 0xffffffffUL : (1UL << depth) - 1; }

bool HostByteOrderIs(int order) {
  const uint16_t probe = 1;
  unsigned char first;
  memcpy(&first, &probe, 1);
  return (first == 1) == (order == LSBFirst);
}

// The value of the `bytes` bytes at p, the most significant first or last.
unsigned long Assemble(const unsigned char* p, int bytes, bool msbfirst) {
  unsigned long value = 0;
  for (int i = 0; i < bytes; i++) value = value << 8 | p[msbfirst ? i : bytes - 1 - i];
  return value;
}

const unsigned char* RowBytes(const XImage* image, int y) {
  return reinterpret_cast<const unsigned char*>(image->data) +
         static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
}

}  // namespace

void ReadPixelRow(XImage* image, int y, unsigned long* pixels) {
  const int width = image->width;
  const int bytes = image->bits_per_pixel / 8;
  if (image->format != ZPixmap || (image->bits_per_pixel != 24 && image->bits_per_pixel != 32)) {
    for (int x = 0; x < width; x++) pixels[x] = XGetPixel(image, x, y);
    return;
  }
  const unsigned char* row = RowBytes(image, y);
  const unsigned long mask = DepthMask(image->depth);
  if (bytes == 4 && HostByteOrderIs(image->byte_order)) {
    // The common case, a plain load that the compiler can widen to several pixels at once.
    for (int x = 0; x < width; x++) {
      uint32_t value;
      memcpy(&value, row + 4 * static_cast<size_t>(x), 4);
      pixels[x] = value & mask;
    }
    return;
  }
  const bool msbfirst = image->byte_order == MSBFirst;
  for (int x = 0; x < width; x++) {
    pixels[x] = Assemble(row + bytes * static_cast<size_t>(x), bytes, msbfirst) & mask;
  }
}

void ReadColourRow(XImage* image, int y, const CPixelSplitter& splitter, unsigned long* pixels,
                   int* rgb) {
  // The common case goes from the bytes to the colours in one pass: the usual split takes bits
  // 0-23, which a depth of 24 or more keeps.
  if (!splitter.Usual() || image->format != ZPixmap || image->bits_per_pixel != 32 ||
      image->depth < 24 || !HostByteOrderIs(image->byte_order)) {
    ReadPixelRow(image, y, pixels);
    splitter.SplitRow(pixels, image->width, rgb);
    return;
  }
  const unsigned char* row = RowBytes(image, y);
  // The next row's lines are asked for now, to arrive while the caller hands this row's colours
  // to the library one call at a time; read cold, each of them would be a wait of its own.
  if (y + 1 < image->height) {
    for (int offset = 0; offset < image->bytes_per_line; offset += kCacheLine)
      __builtin_prefetch(row + image->bytes_per_line + offset);
  }
  for (int x = 0; x < image->width; x++, rgb += 3) {
    uint32_t value;
    memcpy(&value, row + 4 * static_cast<size_t>(x), 4);
    rgb[0] = (value >> 16) & 0xff;
    rgb[1] = (value >> 8) & 0xff;
    rgb[2] = value & 0xff;
  }
}
