#include "colour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectColour(const Colour& c, double r, double g, double b) {
  EXPECT_NEAR(c.r, r, 1e-9);
  EXPECT_NEAR(c.g, g, 1e-9);
  EXPECT_NEAR(c.b, b, 1e-9);
}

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
  ExpectColour(CorrectColour({29.5, 10, 0}, threshold), 0, 0, 0);
  ExpectColour(CorrectColour({30, 10, 0}, threshold), 30, 10, 0);
  ExpectColour(CorrectColour({200, 100, 0}, With([](LightOptions* o) { o->use = false; })), 0, 0,
               0);
}

TEST(Colour, SaturationAndValueKeepTheHue) {
  ExpectColour(CorrectColour({200, 100, 0}, With([](LightOptions* o) { o->saturation = 0; })), 200,
               200, 200);
  // Saturation 0.5 doubled is full: the minimum goes to 0, the middle channel keeps its place.
  ExpectColour(CorrectColour({200, 150, 100}, With([](LightOptions* o) { o->saturation = 2; })),
               200, 100, 0);
  ExpectColour(CorrectColour({100, 50, 0}, With([](LightOptions* o) { o->value = 2; })), 200, 100,
               0);
  // The value stops at 255; the saturation stays what it was.
  ExpectColour(CorrectColour({200, 100, 0}, With([](LightOptions* o) { o->value = 2; })), 255,
               127.5, 0);
  ExpectColour(CorrectColour({50, 50, 50}, With([](LightOptions* o) { o->saturation = 5; })), 50,
               50, 50);
}

TEST(Colour, SmoothingFadesWithItsTimeConstant) {
  const Colour from{0, 100, 200};
  const Colour to{100, 100, 0};
  ExpectColour(SmoothColour(from, to, 0, 1000), 100, 100, 0);
  ExpectColour(SmoothColour(from, to, 100, 0), 0, 100, 200);
  const double step = 1 - std::exp(-1.0);
  ExpectColour(SmoothColour(from, to, 100, 100000), 100 * step, 100, 200 - 200 * step);
  ExpectColour(SmoothColour(from, to, 100, 100000000), 100, 100, 0);
}

}  // namespace
