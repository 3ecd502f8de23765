// Reads one row of a ZPixmap image's pixel values at a time. The layouts screens use, 24 and 32
// bits a pixel in either byte order, are read straight from the image's bytes; any other goes
// through XGetPixel. Either way the values are XGetPixel's, cut to the image's depth as it does.
#ifndef TIRAVANE_PIXELROW_H
#define TIRAVANE_PIXELROW_H

#include <X11/Xlib.h>

// Writes the values of the pixels 0 to width - 1 of row y into pixels.
void ReadPixelRow(XImage* image, int y, unsigned long* pixels);

#endif
