/*
 * Checks the arithmetic that turns a light's mean colour into the colour to show. CorrectColour
 * applies the threshold, use, saturation and value of a LightOptions, and SmoothColour moves one
 * colour towards another over time. The tests start from default options, change the fields in
 * question and compare all three channels through ExpectColour. Channels are doubles from 0 to 255
 * and aren't rounded at this stage, so results such as 127.5 are exact expectations.
 */
#include "colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

void ExpectColour(const Colour& c, double r, double g, double b) {
  // The tolerance absorbs floating-point noise but still fails on a channel rounded to a whole
  // number.
  EXPECT_NEAR(c.r, r, 1e-9);
  EXPECT_NEAR(c.g, g, 1e-9);
  EXPECT_NEAR(c.b, b, 1e-9);
}

// Fields that set leaves alone keep their defaults. It is a plain function pointer, so the lambda
// can't capture anything.
LightOptions With(void (*set)(LightOptions*)) {
  LightOptions o;
  set(&o);
  return o;
}

TEST(Colour, DefaultsLeaveTheMeanAlone) {
  ExpectColour(CorrectColour({10, 20, 30}, LightOptions()), 10, 20, 30);
  ExpectColour(CorrectColour({0, 0, 0}, LightOptions()), 0, 0, 0);
  ExpectColour(CorrectColour({255, 255, 255}, LightOptions()), 255, 255, 255);
}

TEST(Colour, ThresholdAndUseDarkenTheLight) {
  const LightOptions threshold = With([](LightOptions* o) { o->threshold = 30; });
  // The threshold darkens the whole light, not single channels: 29.5 stays below 30 and all go to
  // 0, while a channel at exactly 30 keeps the 10 beside it too.
  ExpectColour(CorrectColour({29.5, 10, 0}, threshold), 0, 0, 0);
  ExpectColour(CorrectColour({30, 10, 0}, threshold), 30, 10, 0);
  ExpectColour(CorrectColour({200, 100, 0}, With([](LightOptions* o) { o->use = false; })), 0, 0,
               0);
}

struct SaturationCase {
  Colour in;
  double saturation;
  double value;
  Colour out;
};

// The cases have no names, so a failure is identified by its input and both factors.
void PrintTo(const SaturationCase& c, std::ostream* os) {
  *os << c.in.r << "," << c.in.g << "," << c.in.b << " saturation " << c.saturation << " value "
      << c.value;
}

class SaturationAndValue : public ::testing::TestWithParam<SaturationCase> {};

// Every case keeps the hue: the middle channel keeps its place between the outer two.
TEST_P(SaturationAndValue, KeepTheHueAndSaturationKeepsTheLightness) {
  const SaturationCase& c = GetParam();
  LightOptions o;
  o.saturation = c.saturation;
  o.value = c.value;
  const Colour out = CorrectColour(c.in, o);
  ExpectColour(out, c.out.r, c.out.g, c.out.b);
  // Lightness is the middle between the highest and lowest channel. A value other than 1 scales
  // the channels and the lightness with them, so it is compared only at 1.
  if (c.value == 1) {
    const double lightness =
        (std::max({out.r, out.g, out.b}) + std::min({out.r, out.g, out.b})) / 2;
    EXPECT_NEAR(lightness,
                (std::max({c.in.r, c.in.g, c.in.b}) + std::min({c.in.r, c.in.g, c.in.b})) / 2,
                1e-9);
  }
}

// Saturation scales each channel's distance from the lightness, and a limit shrinks the factor for
// all channels alike. For 250,200,150 the lightness is 200 and factor 3 would give 350, so it
// drops to 55 / 50 = 1.1 and yields 255,200,145. Value 2 on 200,100,0 likewise stops at 255 / 200
// = 1.275, giving 127.5 in the middle.
INSTANTIATE_TEST_SUITE_P(Table, SaturationAndValue,
                         ::testing::Values(
                             // 0 is the grey of the lightness, not of the brightest channel (bright
                             // orange is not white).
                             SaturationCase{{255, 128, 0}, 0, 1, {127.5, 127.5, 127.5}},
                             SaturationCase{{200, 100, 0}, 0, 1, {100, 100, 100}},
                             // Halving moves every channel half-way to the lightness.
                             SaturationCase{{255, 128, 0}, 0.5, 1, {191.25, 127.75, 63.75}},
                             SaturationCase{{200, 150, 100}, 2, 1, {250, 150, 50}},
                             // Raising stops where an outer channel reaches 255 (here) or 0 (next).
                             SaturationCase{{250, 200, 150}, 3, 1, {255, 200, 145}},
                             SaturationCase{{60, 40, 20}, 20, 1, {80, 40, 0}},
                             SaturationCase{{50, 50, 50}, 5, 1, {50, 50, 50}},
                             SaturationCase{{100, 50, 0}, 1, 2, {200, 100, 0}},
                             // The value stops at 255.
                             SaturationCase{{200, 100, 0}, 1, 2, {255, 127.5, 0}},
                             SaturationCase{{200, 100, 0}, 0, 3, {255, 255, 255}},
                             SaturationCase{{200, 100, 0}, 1, 0, {0, 0, 0}}));

TEST(Colour, SmoothingFadesWithItsTimeConstant) {
  const Colour from{0, 100, 200};
  const Colour to{100, 100, 0};
  // A time constant of 0 jumps to the target; in the next line no time has passed, so the colour
  // stays where it was.
  ExpectColour(SmoothColour(from, to, 0, 1000), 100, 100, 0);
  ExpectColour(SmoothColour(from, to, 100, 0), 0, 100, 200);
  // After one time constant 1 - 1/e, about 0.632, of the way is done: red reaches 63.2 and blue
  // falls to 73.6. The elapsed time counts in units a thousand times smaller, so 100000 matches
  // the constant 100.
  const double step = 1 - std::exp(-1.0);
  ExpectColour(SmoothColour(from, to, 100, 100000), 100 * step, 100, 200 - 200 * step);
  ExpectColour(SmoothColour(from, to, 100, 100000000), 100, 100, 0);
}

}  // namespace
