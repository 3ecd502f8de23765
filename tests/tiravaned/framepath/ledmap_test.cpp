#include "framepath/ledmap.h"

#include <gtest/gtest.h>

namespace {

TEST(LedMapTest, LightsOnTheirLedsLaterLightsWin) {
  CLedMap map(5, "rgb", 1.0);
  map.Map(0, 0, 2);
  map.Map(1, 2, 3);
  std::vector<uint8_t> lights = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(map.Render(lights),
            (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60, 0, 0, 0}));
}

struct SOrder {
  const char* order;
  std::vector<uint8_t> bytes;
};

void PrintTo(const SOrder& o, std::ostream* out) { *out << o.order; }

class LedMapOrderTest : public testing::TestWithParam<SOrder> {};

TEST_P(LedMapOrderTest, ReordersChannels) {
  CLedMap map(1, GetParam().order, 1.0);
  map.Map(0, 0, 0);
  // White takes 1 of each for an order with w.
  EXPECT_EQ(map.Render({1, 2, 3}), GetParam().bytes);
  // What the web view shows of the sent bytes: the colour again, white mixed back in.
  EXPECT_EQ(map.Unorder(GetParam().bytes), (std::vector<uint8_t>{1, 2, 3}));
  // A pattern's colours per LED take the same steps, past the map.
  EXPECT_EQ(CLedMap(1, GetParam().order, 1.0).Correct({1, 2, 3}), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, LedMapOrderTest,
                         testing::Values(SOrder{"rgb", {1, 2, 3}}, SOrder{"rbg", {1, 3, 2}},
                                         SOrder{"grb", {2, 1, 3}}, SOrder{"gbr", {2, 3, 1}},
                                         SOrder{"brg", {3, 1, 2}}, SOrder{"bgr", {3, 2, 1}},
                                         SOrder{"rgbw", {0, 1, 2, 1}}, SOrder{"grbw", {1, 0, 2, 1}},
                                         SOrder{"wrgb", {1, 0, 1, 2}}, SOrder{"wgrb", {1, 1, 0, 2}},
                                         SOrder{"brgw", {2, 0, 1, 1}}));

TEST(LedMapTest, GammaKeepsTheEndsAndDarkensTheMiddle) {
  CLedMap map(1, "rgb", 2.0);
  map.Map(0, 0, 0);
  // 255 * (128 / 255)^2 = 64.25, 255 * (16 / 255)^2 = 1.004
  EXPECT_EQ(map.Render({0, 128, 255}), (std::vector<uint8_t>{0, 64, 255}));
  EXPECT_EQ(map.Render({16, 1, 254}), (std::vector<uint8_t>{1, 0, 253}));
}

}  // namespace
