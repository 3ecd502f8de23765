#include "bordersampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kWidth = 10;
constexpr int kHeight = 8;

Light Region(double hstart, double hend, double vstart, double vend) {
  return Light{"l", hstart, hend, vstart, vend};
}

LightOptions BlackBorder(double threshold) {
  LightOptions o;
  o.blackborder = threshold;
  return o;
}

// A border sampler and the frame's sampler, whose cells it reads, over one grid.
struct SRig {
  SRig(const std::vector<Light>& lights, const std::vector<LightOptions>& options)
      : count(lights.size()) {
    frame.Build(lights, kWidth, kHeight);
    border.Configure(lights, options, kWidth, kHeight);
  }
  void AddXY(int x, int y, const int* rgb) { frame.AddXY(x, y, rgb); }

  size_t count;
  CSampler frame;
  CBorderSampler border;
};

// A frame of the 10 x 8 grid with bars of colour bar and inside them the picture
// (100 + 10 x, 100 + 10 y, 7) in grid coordinates.
void Feed(SRig* s, const Border& bars, int bar = 0) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside =
          y >= bars.top && y < kHeight - bars.bottom && x >= bars.left && x < kWidth - bars.right;
      const int picture[3] = {100 + 10 * x, 100 + 10 * y, 7};
      const int black[3] = {bar, bar, bar};
      s->AddXY(x, y, inside ? picture : black);
    }
  }
}

// Ends the frame as the client does; means the frame's sampler took are shown as (1, 2, 3).
std::vector<Colour> Means(SRig* s) {
  std::vector<Colour> means(s->count);
  s->border.KeepFrame(s->frame);
  s->frame.TakeMeans(means.data());
  std::fill(means.begin(), means.end(), Colour{1, 2, 3});
  s->border.TakeMeans(means.data());
  return means;
}

void ExpectColour(const Colour& c, double r, double g, double b) {
  EXPECT_DOUBLE_EQ(c.r, r);
  EXPECT_DOUBLE_EQ(c.g, g);
  EXPECT_DOUBLE_EQ(c.b, b);
}

TEST(BorderSampler, LightsSampleTheirRegionsInsideTheBars) {
  // Top and bottom quarters, the left fifth, and the top quarter again with the option off.
  const std::vector<Light> lights = {Region(0, 1, 0, 0.25), Region(0, 1, 0.75, 1),
                                     Region(0, 0.2, 0, 1), Region(0, 1, 0, 0.25)};
  SRig s(lights, {BlackBorder(0.1), BlackBorder(0.1), BlackBorder(0.1), LightOptions()});
  ASSERT_TRUE(s.border.Active());
  const Border bars{2, 2, 1, 1};
  std::vector<Colour> means;
  for (int i = 0; i < CBorderDetector::kFramesToTake - 1; ++i) {
    Feed(&s, bars);
    means = Means(&s);
  }
  // Not taken yet: the regions of the whole grid, rows 0-1 and 6-7 of bars, columns 0-1.
  ExpectColour(means[0], 0, 0, 0);
  ExpectColour(means[1], 0, 0, 0);
  // Column 1 inside rows 2-5: 4 of 16 samples are picture (110, 120..150, 7).
  ExpectColour(means[2], 110 / 4.0, 135 / 4.0, 7 / 4.0);
  ExpectColour(means[3], 1, 2, 3);

  Feed(&s, bars);
  means = Means(&s);
  EXPECT_EQ(s.border.LightBorder(0), bars);
  EXPECT_EQ(s.border.LightBorder(3), Border());
  // Inside the bars the grid is 8 x 4: a quarter is one row, a fifth of 8 columns two (1, 2).
  ExpectColour(means[0], 145, 120, 7);  // row 2, columns 1-8
  ExpectColour(means[1], 145, 150, 7);  // row 5
  ExpectColour(means[2], 115, 135, 7);  // columns 1-2, rows 2-5
  ExpectColour(means[3], 1, 2, 3);      // left as CSampler took it
}

TEST(BorderSampler, EachThresholdHasItsOwnDetector) {
  const std::vector<Light> lights = {Region(0, 1, 0, 0.25), Region(0, 1, 0, 0.25)};
  SRig s(lights, {BlackBorder(0.1), BlackBorder(0.05)});
  // Bars at 20: black at or below 25 (0.1), not at or below 12 (0.05).
  for (int i = 0; i < CBorderDetector::kFramesToTake; ++i) {
    Feed(&s, {2, 2, 0, 0}, 20);
    Means(&s);
  }
  EXPECT_EQ(s.border.LightBorder(0), (Border{2, 2, 0, 0}));
  EXPECT_EQ(s.border.LightBorder(1), Border());

  // Configuring again with a threshold still in use keeps what its detector saw.
  s.border.Configure(lights, {LightOptions(), BlackBorder(0.1)}, kWidth, kHeight);
  EXPECT_EQ(s.border.LightBorder(1), (Border{2, 2, 0, 0}));
  EXPECT_EQ(s.border.LightBorder(0), Border());
}

TEST(BorderSampler, FramesWithoutGridSamplesLeaveTheMeansAlone) {
  SRig s({Region(0, 1, 0, 1)}, {BlackBorder(0.1)});
  ExpectColour(Means(&s)[0], 1, 2, 3);
  const int white[3] = {255, 300, -4};
  s.AddXY(kWidth, 0, white);
  s.AddXY(0, -1, white);
  ExpectColour(Means(&s)[0], 1, 2, 3);
  s.AddXY(0, 0, white);
  ExpectColour(Means(&s)[0], 255.0 / 80, 255.0 / 80, 0);
  // The cell keeps its sample in the frames that do not give it again.
  s.AddXY(1, 0, white);
  ExpectColour(Means(&s)[0], 2 * 255.0 / 80, 2 * 255.0 / 80, 0);
}

TEST(BorderSampler, InactiveWithoutTheOptionOrAUsableGrid) {
  const std::vector<Light> lights = {Region(0, 1, 0, 1)};
  const int white[3] = {255, 255, 255};
  SRig s(lights, {LightOptions()});
  EXPECT_FALSE(s.border.Active());
  s.border.Configure(lights, {BlackBorder(0.1)}, 0, kHeight);
  EXPECT_FALSE(s.border.Active());
  s.border.Configure(lights, {BlackBorder(0.1)}, 1 << 13, 1 << 13);
  EXPECT_FALSE(s.border.Active());
  s.AddXY(0, 0, white);
  ExpectColour(Means(&s)[0], 1, 2, 3);

  // A frame over another grid, as when the frame's sampler refused this one, is not read.
  s.border.Configure(lights, {BlackBorder(0.1)}, kWidth, kHeight + 1);
  ASSERT_TRUE(s.border.Active());
  s.AddXY(0, 0, white);
  ExpectColour(Means(&s)[0], 1, 2, 3);
}

}  // namespace
