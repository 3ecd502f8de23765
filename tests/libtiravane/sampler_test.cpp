/*
 * Feeds CSampler small grids of known colours and compares the mean colour of each light with
 * values worked out by hand. Build maps the lights' regions onto grid cells, AddXY and AddAll
 * supply colours, and TakeMeans returns the means and ends the frame. LightsAt exposes the mapping
 * itself, so the rules for edges and tiny regions can be tested without colours.
 */
#include "sampler.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

Light Region(double hstart, double hend, double vstart, double vend) {
  return Light{"l", hstart, hend, vstart, vend};
}

// TakeMeans writes one entry for each light, so the buffer is sized by LightCount() first. Each
// call also ends the sampler's frame.
std::vector<Colour> Means(CSampler* sampler) {
  std::vector<Colour> means(static_cast<size_t>(sampler->LightCount()));
  sampler->TakeMeans(means.data());
  return means;
}

void ExpectColour(const Colour& c, double r, double g, double b) {
  EXPECT_DOUBLE_EQ(c.r, r);
  EXPECT_DOUBLE_EQ(c.g, g);
  EXPECT_DOUBLE_EQ(c.b, b);
}

// An 8 x 8 grid whose cell (x, y) has the colour (10 x, 10 y, 7).
void FeedGradient(CSampler* sampler) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int rgb[3] = {10 * x, 10 * y, 7};
      sampler->AddXY(x, y, rgb);
    }
  }
}

// On 8 columns the centres lie at (x + 0.5) / 8. The region 0 to 0.25 holds 0.0625 and 0.1875, so
// its red is (0 + 10) / 2 = 5, and its green over all rows is 10 * 3.5 = 35.
TEST(Sampler, MeansOfRegionsOnAGridOfKnownColours) {
  CSampler sampler;
  ASSERT_TRUE(sampler.Build({Region(0, 0.25, 0, 1), Region(0.75, 1, 0, 1), Region(0, 1, 0, 0.25),
                             Region(0, 1, 0, 1), Region(0.5, 0.75, 0.5, 0.75)},
                            8, 8));
  FeedGradient(&sampler);
  const std::vector<Colour> means = Means(&sampler);
  ExpectColour(means[0], 5, 35, 7);   // columns 0 and 1
  ExpectColour(means[1], 65, 35, 7);  // columns 6 and 7
  ExpectColour(means[2], 35, 5, 7);   // rows 0 and 1
  ExpectColour(means[3], 35, 35, 7);  // everything
  ExpectColour(means[4], 45, 45, 7);  // columns and rows 4 and 5
}

TEST(Sampler, TakeMeansStartsAFreshFrameAndLightsWithoutSamplesAreBlack) {
  CSampler sampler;
  ASSERT_TRUE(sampler.Build({Region(0, 0.5, 0, 1), Region(0.5, 1, 0, 1)}, 2, 1));
  const int red[3] = {255, 0, 0};
  const int blue[3] = {0, 0, 255};
  sampler.AddXY(0, 0, red);
  // Called only to end the frame; the red means are dropped.
  Means(&sampler);
  sampler.AddXY(0, 0, blue);
  const std::vector<Colour> means = Means(&sampler);
  ExpectColour(means[0], 0, 0, 255);
  ExpectColour(means[1], 0, 0, 0);
}

TEST(Sampler, AMeanIsOfTheCellsGivenThisFrameEachCountedOnce) {
  CSampler sampler;
  ASSERT_TRUE(sampler.Build({Region(0, 1, 0, 1)}, 3, 1));
  const int red[3] = {255, 0, 0};
  const int green[3] = {0, 255, 0};
  const int blue[3] = {0, 0, 255};
  sampler.AddXY(0, 0, red);
  sampler.AddXY(1, 0, red);
  sampler.AddXY(1, 0, green);  // replaces red; cell 2 is not given
  // Two cells count, one red and one green, giving 255 / 2 = 127.5. Counting the replaced red as
  // well would give a red of 170.
  ExpectColour(Means(&sampler)[0], 127.5, 127.5, 0);
  // Had the last frame's cells been kept, red, green and blue would average to 85 each.
  sampler.AddXY(2, 0, blue);
  ExpectColour(Means(&sampler)[0], 0, 0, 255);
}

// The middle centre falls exactly on the shared edge 0.5 and goes to the second light: a region
// includes its start but not its end.
TEST(Sampler, CellCentreDecidesAndAdjacentRegionsDoNotShareCells) {
  CSampler sampler;
  // Column centres of a 3-wide grid are 1/6, 1/2 and 5/6.
  ASSERT_TRUE(sampler.Build({Region(0, 0.5, 0, 1), Region(0.5, 1, 0, 1)}, 3, 1));
  EXPECT_EQ(sampler.LightsAt(0, 0), std::vector<int>{0});
  EXPECT_EQ(sampler.LightsAt(1, 0), std::vector<int>{1});
  EXPECT_EQ(sampler.LightsAt(2, 0), std::vector<int>{1});
}

TEST(Sampler, EveryLightCoversACellEvenOnATinyGrid) {
  CSampler sampler;
  const std::vector<Light> lights = {Region(0, 0.1, 0, 0.1), Region(0.9, 1, 0.9, 1),
                                     Region(0.49, 0.51, 0, 1)};
  ASSERT_TRUE(sampler.Build(lights, 1, 1));
  EXPECT_EQ(sampler.LightsAt(0, 0), (std::vector<int>{0, 1, 2}));

  // On 8 x 8 the narrow light holds no centre and gets the cell around its middle.
  ASSERT_TRUE(sampler.Build(lights, 8, 8));
  EXPECT_EQ(sampler.LightsAt(0, 0), std::vector<int>{0});
  EXPECT_EQ(sampler.LightsAt(7, 7), std::vector<int>{1});
  // The nearest column centres, 0.4375 and 0.5625, both miss 0.49 to 0.51. The middle, 0.5 * 8 =
  // 4, picks column 4, while the full height still covers every row.
  EXPECT_EQ(sampler.LightsAt(4, 3), std::vector<int>{2});
  EXPECT_EQ(sampler.LightsAt(4, 7), std::vector<int>{2});
  EXPECT_TRUE(sampler.LightsAt(3, 3).empty());
}

TEST(Sampler, IgnoresCellsOutsideTheGridAndClampsChannels) {
  CSampler sampler;
  ASSERT_TRUE(sampler.Build({Region(0, 1, 0, 1)}, 4, 4));
  const int wild[3] = {-5, 300, INT_MAX};
  // -1 and 4 lie just outside the grid; the extremes of int would upset careless index arithmetic.
  for (int v : {-1, 4, INT_MIN, INT_MAX}) {
    sampler.AddXY(v, 0, wild);
    sampler.AddXY(0, v, wild);
  }
  sampler.AddXY(3, 3, wild);
  ExpectColour(Means(&sampler)[0], 0, 255, 255);
}

TEST(Sampler, RefusesUnusableGridsAndThenIgnoresSamples) {
  CSampler sampler;
  const std::vector<Light> lights = {Region(0, 1, 0, 1)};
  EXPECT_FALSE(sampler.Build(lights, 0, 8));
  EXPECT_FALSE(sampler.Build(lights, 8, -1));
  // This is 2^26 cells. The next grid has 2^24, but eight lights covering all of it make 2^27
  // pairs of cell and light.
  EXPECT_FALSE(sampler.Build(lights, 1 << 13, 1 << 13));
  EXPECT_FALSE(sampler.Build(std::vector<Light>(8, Region(0, 1, 0, 1)), 4096, 4096));
  const int white[3] = {255, 255, 255};
  sampler.AddXY(0, 0, white);
  // Reading entry 0 relies on LightCount() being at least 1 even after the refusals.
  ExpectColour(Means(&sampler)[0], 0, 0, 0);
}

TEST(Sampler, AddAllReachesEveryLight) {
  CSampler sampler;
  ASSERT_TRUE(sampler.Build({Region(0, 0.5, 0, 1), Region(0.5, 1, 0, 1)}, 2, 2));
  // Three different channels, so that a channel landing in another's sum shows.
  const int orange[3] = {100, 60, 20};
  const int black[3] = {0, 0, 0};
  sampler.AddAll(orange);
  // Only the first light holds this cell, so it averages orange with black, 100 / 2 = 50, and the
  // second stays pure orange.
  sampler.AddXY(0, 0, black);
  const std::vector<Colour> means = Means(&sampler);
  ExpectColour(means[0], 50, 30, 10);
  ExpectColour(means[1], 100, 60, 20);
}

}  // namespace
