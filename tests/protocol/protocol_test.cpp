// The word rule and the line limit that both sides of the protocol share.
#include "protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rgbline.h"
#include "words.h"

namespace {

// The brackets make word boundaries visible, and an empty word would show as [].
std::string Joined(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words) text += "[" + std::string(word) + "]";
  return text;
}

TEST(SplitWords, BlanksAreSpacesAndTabs) {
  const struct {
    std::string line;
    const char* words;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"ping", "[ping]"},
      {"  rgb\t1  2\t\t3 ", "[rgb][1][2][3]"},
      // Only spaces and tabs separate: other control bytes stay inside the words.
      {"a\rb\vc\fd", "[a\rb\vc\fd]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Joined(SplitWords(c.line)), c.words) << c.line;
  // The explicit lengths carry the zero byte into the strings; without them both would end at it.
  EXPECT_EQ(Joined(SplitWords(std::string("x\0y z", 5))), std::string("[x\0y][z]", 8));
  EXPECT_TRUE(IsBlank(' ') && IsBlank('\t'));
  EXPECT_FALSE(IsBlank('\n') || IsBlank('\r') || IsBlank('\v') || IsBlank('\0'));
}

// A frame takes 6 bytes for "rgb 1" and the newline, plus 12 for each light's " 255 255 255". The
// limit is one byte more, but at least 65536: 5460 lights need 65527 and stay on the floor, 5461
// need 65539 and pass it.
TEST(LineLimit, FollowsTheLightsAboveTheFloor) {
  const struct {
    size_t lights;
    size_t rgbbytes;
    size_t limit;
  } cases[] = {
      {0, 6, 65536},        {1, 18, 65536},       {5460, 65526, 65536},
      {5461, 65538, 65539}, {6000, 72006, 72007}, {65536, 786438, 786439},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RgbLineBytes(c.lights), c.rgbbytes) << c.lights;
    EXPECT_EQ(LineLimit(c.lights), c.limit) << c.lights;
  }
}

TEST(LineLimit, TakesTheBrightestFrameWithCarriageReturn) {
  for (const int lights : {1, 5461, 6000}) {
    CRgbLine line;
    line.Reserve(lights);
    line.Begin(true);
    for (int i = 0; i < lights; i++) line.Add(255, 255, 255);
    line.End();
    EXPECT_EQ(line.Size(), RgbLineBytes(lights)) << lights;
    // The extra byte is the carriage return. At 5461 lights the line fills the limit exactly,
    // 65538 + 1 = 65539.
    EXPECT_LE(line.Size() + 1, LineLimit(lights)) << lights;
  }
}

}  // namespace
