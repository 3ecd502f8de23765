// The LED strip of a 16:9 screen that the config, check and client tests lay out on an output
// "wall" of 100 LEDs: 32 along the top and the bottom, 18 down each side, starting at the bottom
// centre and running clockwise as seen from the front. A string literal, to be joined with the
// output section each test needs.
#ifndef TIRAVANE_TESTS_RIGCONFIG_H
#define TIRAVANE_TESTS_RIGCONFIG_H

#define RIG_LAYOUT                                 \
  "[layout rig]\noutput = wall\n"                  \
  "top = 32\nright = 18\nbottom = 32\nleft = 18\n" \
  "start = bottom-right\noffset = 16\n"

#endif
