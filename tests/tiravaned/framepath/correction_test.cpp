#include "framepath/correction.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct Case {
  const char* name;
  SCorrection settings;
  double gamma;
  const char* order;
  std::vector<uint8_t> in;   // LED triples r, g, b
  std::vector<uint8_t> out;  // three bytes per LED, four for an order with w
  double master = 1.0;       // the daemon's master brightness
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Leds(int count, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> v;
  for (int i = 0; i < count; ++i) v.insert(v.end(), {r, g, b});
  return v;
}

std::vector<uint8_t> Leds(int count, uint8_t r, uint8_t g, uint8_t b, uint8_t w) {
  std::vector<uint8_t> v;
  for (int i = 0; i < count; ++i) v.insert(v.end(), {r, g, b, w});
  return v;
}

// The white channel's settings; the rest as they come.
SCorrection White(bool extract, std::array<double, 3> whiteled = {255, 255, 255}, int limitma = 0) {
  SCorrection s;
  s.whiteextract = extract;
  s.whiteled = whiteled;
  s.limitma = limitma;
  return s;
}

SCorrection With(std::array<double, 3> white, double brightness, int limitma = 0, int ledma = 60) {
  SCorrection s;
  s.white = white;
  s.brightness = brightness;
  s.limitma = limitma;
  s.ledma = ledma;
  return s;
}

class CorrectionTable : public ::testing::TestWithParam<Case> {};

TEST_P(CorrectionTable, BytesSent) {
  const Case& c = GetParam();
  CCorrection correction(c.settings, c.gamma, c.order);
  correction.SetMaster(c.master);
  std::vector<uint8_t> out(c.in.size() / 3 * correction.Channels(), 0xaa);
  correction.Apply(c.in.data(), c.in.size() / 3, out.data());
  EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CorrectionTable,
    ::testing::Values(
        Case{"DefaultsChangeNothing",
             SCorrection(),
             1,
             "rgb",
             {0, 1, 128, 254, 255, 7},
             {0, 1, 128, 254, 255, 7}},
        Case{"WhiteBalance", With({1, 0.8, 0.5}, 1), 1, "rgb", {200, 200, 200}, {200, 160, 100}},
        Case{"Brightness", With({1, 1, 1}, 0.5), 1, "rgb", {255, 100, 3}, {128, 50, 2}},
        // White balance, brightness, then gamma: 255 * 0.5 -> 63.75, 255 * 0.25 -> 15.94.
        Case{"WhiteBrightnessThenGamma",
             With({1, 1, 0.5}, 0.5),
             2,
             "rgb",
             {255, 255, 255},
             {64, 64, 16}},
        // Rounded once: 39 * 0.5 = 19.5, 255 (19.5 / 255)^2 = 1.49; rounding 19.5 first gives 2.
        Case{"RoundedOnceAtTheEnd", With({1, 1, 1}, 0.5), 2, "rgb", {39, 39, 39}, {1, 1, 1}},
        // Ten LEDs at full white draw 600 mA; 240 scales every channel by 0.4.
        Case{"CurrentLimit", With({1, 1, 1}, 1, 240), 1, "rgb", Leds(10, 255, 255, 255),
             Leds(10, 102, 102, 102)},
        // 10 x 60 x 255 / 765 = 200 mA of red stays under 240.
        Case{"UnderTheLimit", With({1, 1, 1}, 1, 240), 1, "rgb", Leds(10, 255, 0, 0),
             Leds(10, 255, 0, 0)},
        // The estimate follows white balance and brightness: 300 mA, scaled by 0.8.
        Case{"LimitAfterBrightness", With({1, 1, 1}, 0.5, 240), 1, "rgb", Leds(10, 255, 255, 255),
             Leds(10, 102, 102, 102)},
        // White 1 1 0 draws 400 mA: scaled by 0.6, blue stays 0.
        Case{"LimitAfterWhiteBalance", With({1, 1, 0}, 1, 240), 1, "rgb", Leds(10, 255, 255, 255),
             Leds(10, 153, 153, 0)},
        // led_ma 100: 1000 mA for 10 LEDs, 240 gives 0.24 -> 61.2.
        Case{"CurrentOfOneLed", With({1, 1, 1}, 1, 240, 100), 1, "rgb", Leds(10, 255, 255, 255),
             Leds(10, 61, 61, 61)},
        // The limit before gamma: 255 * 0.4 = 102, 255 * 0.4^2 = 40.8.
        Case{"LimitThenGamma", With({1, 1, 1}, 1, 240), 2, "rgb", Leds(10, 255, 255, 255),
             Leds(10, 41, 41, 41)},
        // Dark LEDs draw nothing: one white LED of four stays under 60.
        Case{"DarkLedsDrawNothing",
             With({1, 1, 1}, 1, 60),
             1,
             "rgb",
             {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The master brightness on top of the output's own: 255 * 0.5 * 0.5 = 63.75.
        Case{"MasterOnOwnBrightness",
             With({1, 1, 1}, 0.5),
             1,
             "rgb",
             {255, 100, 0},
             {64, 25, 0},
             0.5},
        // The limit sees the master too: 300 mA of the 600 stay under 400, untouched.
        Case{"LimitAfterMaster", With({1, 1, 1}, 1, 400), 1, "rgb", Leds(10, 255, 255, 255),
             Leds(10, 128, 128, 128), 0.5},
        // Master 0 is black, whatever the rest.
        Case{"MasterZero", With({1, 1, 1}, 1), 0.5, "rgb", {255, 255, 255}, {0, 0, 0}, 0},
        // The channel order comes last: white balance is on the colour's own red, green, blue.
        Case{"OrderLast", With({1, 0.5, 0}, 1), 1, "bgr", {200, 200, 200}, {0, 100, 200}},
        // 255, 127.5, 63.75 draw 35 mA; 28 scales by 0.8 to 204, 102, 51.
        Case{"OrderWithLimit",
             With({1, 0.5, 0.25}, 1, 28),
             1,
             "grb",
             {255, 255, 255},
             {102, 204, 51}},
        // RGBW: the white LED takes what the three share.
        Case{"WhiteTakesTheShare",
             SCorrection(),
             1,
             "rgbw",
             {200, 150, 100, 0, 0, 0},
             {100, 50, 0, 100, 0, 0, 0, 0}},
        Case{"WhiteExtractOff", White(false), 1, "rgbw", {200, 150, 100}, {200, 150, 100, 0}},
        Case{"WhiteFirst", SCorrection(), 1, "wrgb", {200, 150, 100}, {100, 100, 50, 0}},
        Case{"WhiteLast", SCorrection(), 1, "grbw", {200, 150, 100}, {50, 100, 0, 100}},
        Case{"WhiteInTheMiddle", SCorrection(), 1, "bwgr", {255, 255, 255}, {0, 255, 0, 0}},
        // A warm white LED (255 204 153): full white is all white LED but for the blue and green
        // it lacks; 100,200,200 takes 100 of it, which brings 100, 80, 60.
        Case{"WarmWhiteLed",
             White(true, {255, 204, 153}),
             1,
             "rgbw",
             {255, 255, 255, 100, 200, 200},
             {0, 51, 102, 255, 0, 120, 140, 100}},
        // A white LED that has no blue: blue sets no bound and stays.
        Case{"WhiteLedWithoutBlue",
             White(true, {255, 255, 0}),
             1,
             "rgbw",
             {100, 150, 200},
             {0, 50, 200, 100}},
        // Gamma first, then the split: 128 -> 64.25 on all three is all white.
        Case{"GammaBeforeTheSplit", SCorrection(), 2, "rgbw", {128, 128, 255}, {0, 0, 191, 64}},
        // White balance before the split: 1 1 0.5 makes 200,200,200 into 200,200,100.
        Case{"WhiteBalanceBeforeTheSplit",
             With({1, 1, 0.5}, 1),
             1,
             "rgbw",
             {200, 200, 200},
             {100, 100, 0, 100}},
        // Four channels to the limit: ten white LEDs light only white, 10 x 60 x 255 / 1020 =
        // 150 mA; 60 scales them by 0.4. Counted as three channels they would draw 600 mA.
        Case{"LimitCountsFourChannels", White(true, {255, 255, 255}, 60), 1, "rgbw",
             Leds(10, 255, 255, 255), Leds(10, 0, 0, 0, 102)},
        Case{"LimitOnColourAndWhite", White(true, {255, 255, 255}, 60), 1, "rgbw",
             Leds(10, 255, 255, 0), Leds(10, 51, 51, 0, 0)},
        Case{"LimitWithExtractOff", White(false, {255, 255, 255}, 60), 1, "rgbw",
             Leds(10, 255, 255, 255), Leds(10, 34, 34, 34, 0)}));

TEST(Correction, UnorderMixesTheWhiteBackIn) {
  SCorrection warm = White(true, {255, 204, 153});
  CCorrection rgbw(warm, 1, "grbw");
  const std::vector<uint8_t> bytes{51, 0, 102, 255, 120, 0, 140, 100};
  std::vector<uint8_t> rgb(6, 0xaa);
  rgbw.Unorder(bytes.data(), 2, rgb.data());
  EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 255, 255, 100, 200, 200}));
  // A white that adds more than a channel holds stops at 255.
  const std::vector<uint8_t> bright{255, 255, 255, 255};
  rgbw.Unorder(bright.data(), 1, rgb.data());
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3),
            (std::vector<uint8_t>{255, 255, 255}));
}

TEST(Correction, EstimatesTheCurrentAfterWhiteBalanceAndBrightness) {
  const std::vector<uint8_t> frame = {255, 255, 255, 255, 0, 0, 0, 0, 0};
  EXPECT_DOUBLE_EQ(CCorrection(SCorrection(), 1, "rgb").EstimateMa(frame.data(), 3), 80);
  EXPECT_DOUBLE_EQ(CCorrection(With({0.5, 1, 1}, 0.5), 1, "rgb").EstimateMa(frame.data(), 3),
                   (63.75 + 127.5 + 127.5 + 63.75) * 60 / 765);
  EXPECT_DOUBLE_EQ(CCorrection(With({1, 1, 1}, 1, 0, 1000), 1, "rgb").EstimateMa(frame.data(), 3),
                   1000 + 1000.0 / 3);
}

}  // namespace
