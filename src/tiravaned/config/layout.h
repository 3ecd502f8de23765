// Generated lights: a [layout NAME] section describes a whole strip (LEDs around the screen edges,
// or a matrix covering it) and stands for one light per LED. ReadLayout turns the section's keys
// into an SLayout, LayoutRegion gives the screen region of each of its LEDs in strip order.
// Both are pure; the config parser names the lights and ties them to their output.
#ifndef TIRAVANED_CONFIG_LAYOUT_H
#define TIRAVANED_CONFIG_LAYOUT_H

#include <string>
#include <vector>

#include "config/ini.h"

// A part of the screen in fractions of its width (h) and height (v), from the top left corner.
struct SRegion {
  double hstart = 0.0, hend = 1.0, vstart = 0.0, vend = 1.0;
};

enum class LayoutShape { Frame, Grid };
enum class LayoutCorner { TopLeft, TopRight, BottomRight, BottomLeft };

struct SLayout {
  LayoutShape shape = LayoutShape::Frame;
  LayoutCorner start = LayoutCorner::TopLeft;
  SRegion area;  // the part of the screen the layout covers
  // Frame: LEDs per side, empty slots in the middle of the bottom, the running direction seen
  // from the front, the ring position of the first LED and how far each region reaches in.
  int top = 0, right = 0, bottom = 0, left = 0, gap = 0;
  bool clockwise = true;
  int offset = 0;
  double depth = 0.1;
  // Grid: the matrix size; serpentine when every second row runs back.
  int columns = 0, rows = 0;
  bool serpentine = false;
};

// Reads the layout keys of section [layout name] (header at line; output and first already
// taken out). False with error (no file or line in it) and errorline when a key is missing,
// unknown, wrong, or does not fit the shape.
bool ReadLayout(const std::string& name, int line, const ConfigSection& keys, SLayout& layout,
                std::string& error, int& errorline);

// The number of LEDs the layout sets.
int LayoutLedCount(const SLayout& layout);

// The region of LED led (0 to LayoutLedCount - 1) in strip order. One at a time, so that the
// lights of an LED wall are made without a list of their regions beside them.
SRegion LayoutRegion(const SLayout& layout, int led);

// The sides of a frame, as LayoutSides numbers them.
enum LayoutSide { kSideTop = 0, kSideRight = 1, kSideBottom = 2, kSideLeft = 3 };
// Per LED in strip order, the part of the layout it belongs to: for a frame its side (LayoutSide),
// for a grid its row from the start corner's edge.
std::vector<int> LayoutSides(const SLayout& layout);

#endif
