#include "borderdetector.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 10;
constexpr int kHeight = 8;

// A frame of the 10 x 8 grid: picture inside the bars, the bars at the given level.
struct Frame {
  Border bars;
  uint8_t picture = 200;  // 0: a wholly black frame
  uint8_t bar = 0;
};

// The cells as CSampler holds them: red, green, blue in bits 16-23, 8-15, 0-7 and the mark of a
// given cell above them.
std::vector<uint32_t> Grid(const Frame& f) {
  std::vector<uint32_t> cells(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = y >= f.bars.top && y < kHeight - f.bars.bottom && x >= f.bars.left &&
                          x < kWidth - f.bars.right;
      const uint32_t r = inside ? f.picture : f.bar, g = inside ? f.picture / 2 : f.bar,
                     b = inside ? 0 : f.bar;
      cells[y * kWidth + x] = uint32_t(1) << 24 | r << 16 | g << 8 | b;
    }
  }
  return cells;
}

std::string Text(const Border& b) {
  return std::to_string(b.top) + "," + std::to_string(b.bottom) + "," + std::to_string(b.left) +
         "," + std::to_string(b.right);
}

TEST(MeasureBorder, CountsTheBlackRowsAndColumnsAtEachEdge) {
  struct Case {
    Frame frame;
    int level;
    Border expected;
  };
  const Case cases[] = {
      {{{2, 2, 0, 0}}, 0, {2, 2, 0, 0}},
      {{{0, 0, 3, 1}}, 0, {0, 0, 3, 1}},
      {{{1, 2, 2, 1}}, 0, {1, 2, 2, 1}},
      // Channels at the level are black, above it not.
      {{{2, 2, 0, 0}, 200, 25}, 25, {2, 2, 0, 0}},
      {{{2, 2, 0, 0}, 200, 26}, 25, {0, 0, 0, 0}},
      // A picture whose blue channel is 0 is not black because of it.
      {{{0, 0, 0, 0}, 200}, 100, {0, 0, 0, 0}},
      // A wholly black frame.
      {{{0, 0, 0, 0}, 0}, 0, {kHeight, kHeight, kWidth, kWidth}},
      {{{2, 2, 0, 0}, 20, 10}, 25, {kHeight, kHeight, kWidth, kWidth}},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> cells = Grid(c.frame);
    EXPECT_EQ(Text(MeasureBorder(cells.data(), kWidth, kHeight, c.level)), Text(c.expected))
        << "bars " << Text(c.frame.bars) << " level " << c.level;
  }
}

// A run of frames and the border in effect after each.
struct Step {
  Frame frame;
  int repeat;
  Border expected;
};

struct Schedule {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const Schedule& s, std::ostream* os) { *os << s.name; }

class BorderSchedule : public ::testing::TestWithParam<Schedule> {};

TEST_P(BorderSchedule, BorderInEffectAfterEachFrame) {
  CBorderDetector detector(0.1);
  int frame = 0;
  for (const Step& step : GetParam().steps) {
    const std::vector<uint32_t> cells = Grid(step.frame);
    for (int i = 0; i < step.repeat; ++i) {
      ++frame;
      const Border& b = detector.Update(cells.data(), kWidth, kHeight);
      if (i + 1 < step.repeat) continue;
      EXPECT_EQ(Text(b), Text(step.expected)) << "after frame " << frame;
    }
  }
}

const Border kNone{};
const Border kLetterbox{2, 2, 0, 0};
const Border kPillarbox{0, 0, 3, 3};
const Border kBoth{1, 1, 2, 2};
const Frame kBlack{{}, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, BorderSchedule,
    ::testing::Values(
        Schedule{"Letterbox", {{{kLetterbox}, 4, kNone}, {{kLetterbox}, 1, kLetterbox}}},
        Schedule{"Pillarbox", {{{kPillarbox}, 4, kNone}, {{kPillarbox}, 1, kPillarbox}}},
        Schedule{"Both", {{{kBoth}, 4, kNone}, {{kBoth}, 1, kBoth}}},
        // Bars that match within one row are taken as they are.
        Schedule{"OneRowApart", {{{{2, 3, 1, 0}}, 5, {2, 3, 1, 0}}}},
        // The level is 0.1 x 255 = 25.5 floored: bars at 25 are black, at 26 picture.
        Schedule{"DarkGreyBars", {{{kLetterbox, 200, 25}, 5, kLetterbox}}},
        Schedule{"GreyBarsAboveTheLevel", {{{kLetterbox, 200, 26}, 5, kNone}}},
        Schedule{"AsymmetricIgnored", {{{{3, 1, 0, 0}}, 20, kNone}, {{{0, 0, 4, 0}}, 20, kNone}}},
        // A dark scene shorter than the frames needed leaves the bars alone; a long one widens
        // them, and the picture coming back narrows them at once.
        Schedule{"DarkScene",
                 {{{kLetterbox}, 5, kLetterbox},
                  {{{3, 3, 0, 0}}, 4, kLetterbox},
                  {{kLetterbox}, 1, kLetterbox},
                  {{{3, 3, 0, 0}}, 5, {3, 3, 0, 0}},
                  {{kLetterbox}, 1, kLetterbox}}},
        Schedule{"DarkSceneWithoutBars", {{{{3, 3, 0, 0}}, 4, kNone}, {{kNone}, 5, kNone}}},
        // Lopsided dark picture beside the bars keeps them.
        Schedule{"LopsidedDarkBesideBars",
                 {{{kLetterbox}, 5, kLetterbox}, {{{2, 5, 0, 0}}, 10, kLetterbox}}},
        Schedule{"BlackFramesKeepTheBorder",
                 {{{kBoth}, 5, kBoth}, {kBlack, 30, kBoth}, {{kBoth}, 1, kBoth}}},
        // Black frames neither count nor break the frames towards a new border.
        Schedule{"BlackFramesWhileTaking",
                 {{{kLetterbox}, 3, kNone}, {kBlack, 2, kNone}, {{kLetterbox}, 2, kLetterbox}}},
        Schedule{"ComesAndGoes",
                 {{{kLetterbox}, 5, kLetterbox},
                  {{kNone}, 1, kNone},
                  {{kLetterbox}, 4, kNone},
                  {{kLetterbox}, 1, kLetterbox},
                  {{kPillarbox}, 1, kNone},
                  {{kPillarbox}, 4, kPillarbox}}},
        // Picture (subtitles) in one bar drops the pair at once, the other pair stays.
        Schedule{"PictureInOneBar",
                 {{{{2, 2, 3, 3}}, 5, {2, 2, 3, 3}}, {{{2, 0, 3, 3}}, 1, {0, 0, 3, 3}}}},
        // A different run of bars before the count is reached starts the count again.
        Schedule{"ChangingBarsRestartTheCount",
                 {{{kLetterbox}, 3, kNone},
                  {{{1, 1, 0, 0}}, 4, kNone},
                  {{{1, 1, 0, 0}}, 1, {1, 1, 0, 0}}}}),
    [](const ::testing::TestParamInfo<Schedule>& info) { return std::string(info.param.name); });

TEST(BorderDetector, AGridOfAnotherSizeStartsAfresh) {
  CBorderDetector detector(0.1);
  const std::vector<uint32_t> cells = Grid({kLetterbox});
  for (int i = 0; i < 5; ++i) detector.Update(cells.data(), kWidth, kHeight);
  ASSERT_EQ(Text(detector.Current()), Text(kLetterbox));
  // The same cells read as a 20 x 4 grid: rows 0 and 3 are black.
  EXPECT_EQ(Text(detector.Update(cells.data(), 20, 4)), Text(kNone));
  for (int i = 0; i < 4; ++i) detector.Update(cells.data(), 20, 4);
  EXPECT_EQ(Text(detector.Current()), "1,1,0,0");
}

}  // namespace
