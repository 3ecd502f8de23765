/*
 * Checks the exact bytes CRgbLine builds for a frame: "rgb", the sync flag, three numbers for each
 * light and a newline. Reserve sets the room, then Begin, Add for each light and End produce the
 * text.
 */
#include "rgbline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const CRgbLine& line) { return std::string(line.Data(), line.Size()); }

TEST(RgbLine, FormatsOneFrame) {
  CRgbLine line;
  line.Reserve(3);
  line.Begin(true);
  line.Add(0, 9, 10);
  line.Add(99, 100, 255);
  line.Add(255, 255, 255);
  line.End();
  EXPECT_EQ(Text(line), "rgb 1 0 9 10 99 100 255 255 255 255\n");

  // Begin starts the line over, so one reserved buffer serves frame after frame.
  line.Begin(false);
  line.Add(1, 2, 3);
  line.Add(4, 5, 6);
  line.Add(7, 8, 9);
  line.End();
  EXPECT_EQ(Text(line), "rgb 0 1 2 3 4 5 6 7 8 9\n");
}

TEST(RgbLine, EveryByteValueAndNoLights) {
  CRgbLine line;
  line.Reserve(0);
  line.Begin(false);
  line.End();
  EXPECT_EQ(Text(line), "rgb 0\n");

  line.Reserve(256);
  line.Begin(false);
  std::string expected = "rgb 0";
  for (int v = 0; v < 256; ++v) {
    line.Add(v, 255 - v, v);
    expected += " " + std::to_string(v) + " " + std::to_string(255 - v) + " " + std::to_string(v);
  }
  line.End();
  EXPECT_EQ(Text(line), expected + "\n");
}

}  // namespace
