#include "gammatable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class GammaTable : public ::testing::TestWithParam<double> {};

// The table must give the rounded power itself; only where the power lies within a hair of a
// rounding tie may float noise pick the other byte.
TEST_P(GammaTable, GivesTheRoundedPower) {
  const double gamma = GetParam();
  const CGammaTable table(gamma);
  int ties = 0;
  for (int i = 0; i <= 255 * 1000; ++i) {
    const double c = i / 1000.0;
    const double v = 255 * std::pow(c / 255, gamma);
    const int expected = static_cast<int>(std::floor(v + 0.5));
    if (std::fabs(v - std::floor(v) - 0.5) < 1e-9) {
      ++ties;
      EXPECT_NEAR(table.Byte(c), expected, 1) << c;
    } else {
      ASSERT_EQ(table.Byte(c), expected) << "c " << c << " gamma " << gamma;
    }
  }
  EXPECT_LT(ties, 300);
}

INSTANTIATE_TEST_SUITE_P(Gammas, GammaTable, ::testing::Values(0.1, 0.45, 1.0, 2.2, 10.0));

TEST(GammaTableEdges, ClampsAndKnownValues) {
  const CGammaTable table(2.0);
  EXPECT_EQ(table.Byte(-3), 0);
  EXPECT_EQ(table.Byte(std::nan("")), 0);
  EXPECT_EQ(table.Byte(1e9), 255);
  EXPECT_EQ(table.Byte(255), 255);
  EXPECT_EQ(table.Byte(127.5), 64);  // 63.75
  const CGammaTable linear(1.0);
  EXPECT_EQ(linear.Byte(0.49), 0);
  EXPECT_EQ(linear.Byte(0.5), 1);
  EXPECT_EQ(linear.Byte(127.5), 128);
  EXPECT_EQ(linear.Byte(254.6), 255);
}

}  // namespace
