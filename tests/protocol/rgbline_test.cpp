#include "rgbline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "words.h"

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

namespace {

TEST(RgbLine, ReadsBackWhatItWrites) {
  const std::vector<std::vector<uint8_t>> frames = {
      {},
      {0, 0, 0},
      {255, 255, 255, 1, 10, 100},
      {7, 99, 200, 0, 255, 13, 42, 9, 254},
  };
  for (const auto& frame : frames) {
    for (const bool sync : {false, true}) {
      CRgbLine line;
      line.Reserve(static_cast<int>(frame.size() / 3));
      line.Begin(sync);
      for (size_t i = 0; i < frame.size(); i += 3) line.Add(frame[i], frame[i + 1], frame[i + 2]);
      line.End();
      std::string text = Text(line);
      ASSERT_EQ(text.back(), '\n');
      text.pop_back();
      bool readsync = !sync;
      std::vector<uint8_t> rgb;
      std::string error;
      ASSERT_TRUE(ParseRgb(SplitWords(text), frame.size() / 3, readsync, rgb, error)) << error;
      EXPECT_EQ(readsync, sync);
      EXPECT_EQ(rgb, frame);
    }
  }
}

TEST(RgbLine, RefusesWhatIsNotAFrame) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"rgb", "usage: rgb <sync 0 or 1> <r> <g> <b> ..."},
      {"rgb 2 1 2 3", "usage: rgb <sync 0 or 1> <r> <g> <b> ..."},
      {"rgb 1 1 2", "rgb needs 1 triples, got 2 values"},
      {"rgb 1 1 2 256", "rgb values are whole numbers 0 to 255, got 256"},
      {"rgb 0 1 2 +3", "rgb values are whole numbers 0 to 255, got +3"},
  };
  for (const auto& c : cases) {
    bool sync = false;
    std::vector<uint8_t> rgb = {1};
    std::string error;
    EXPECT_FALSE(ParseRgb(SplitWords(c.line), 1, sync, rgb, error)) << c.line;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(rgb.empty()) << c.line;
  }
  bool sync = false;
  std::vector<uint8_t> rgb;
  std::string error;
  EXPECT_TRUE(ParseRgb(SplitWords("rgb 1 000 007 0255"), 1, sync, rgb, error));
  EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 7, 255}));
}

}  // namespace
