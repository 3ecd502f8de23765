// Reads one row of a ZPixmap image's pixel values, or their colours, at a time. The layouts
// screens use, 24 and 32 bits a pixel in either byte order, are read straight from the image's
// bytes; any other goes through XGetPixel. Either way the values are XGetPixel's, cut to the
// image's depth as it does.
#ifndef TIRAVANE_PIXELROW_H
#define TIRAVANE_PIXELROW_H

#include <X11/Xlib.h>

#include "pixelsplitter.h"

// Writes the values of the pixels 0 to width - 1 of row y into pixels.
void ReadPixelRow(XImage* image, int y, unsigned long* pixels);

// Writes the colours of the pixels 0 to width - 1 of row y into rgb, three ints a pixel, as
// splitter gives them for the values ReadPixelRow reads; pixels is room for width values.
void ReadColourRow(XImage* image, int y, const CPixelSplitter& splitter, unsigned long* pixels,
                   int* rgb);

#endif
