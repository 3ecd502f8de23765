// The control state's JSON both ways: the API's changes and errors, its state form, and the
// state file's text.
#include "control/controljson.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// One row of the table: the text to parse and what must come out of it. An empty optional means
// the parsed change must leave that field unset. In rows with an error the optionals are not
// compared.
struct SChangeCase {
  const char* text;
  std::optional<bool> on;
  std::optional<double> brightness;
  std::optional<ControlMode> mode;
  std::optional<SColour> colour;
  const char* error;  // "" when the text is good
};

// GoogleTest finds this by argument-dependent lookup and prints the JSON text of a failing row
// instead of the struct's raw bytes.
void PrintTo(const SChangeCase& c, std::ostream* os) { *os << c.text; }

class ControlChangeTable : public ::testing::TestWithParam<SChangeCase> {};

TEST_P(ControlChangeTable, ReadsTheFieldsOrNamesTheBadOne) {
  const SChangeCase& c = GetParam();
  SControlChange change;
  // The preset also checks good texts: a row such as {} expects no brightness afterwards, so a
  // successful parse must replace the whole change and not merge into what was there.
  change.brightness = 0.25;  // left as it was on an error
  std::string error;
  const bool ok = ParseControlChange(c.text, change, error);
  EXPECT_EQ(error, c.error);
  // The return value and the error text must agree: true exactly when the error is empty.
  EXPECT_EQ(ok, std::string(c.error).empty());
  if (!ok) {
    EXPECT_EQ(change.brightness, 0.25);
    return;
  }
  EXPECT_EQ(change.on, c.on);
  EXPECT_EQ(change.brightness, c.brightness);
  EXPECT_EQ(change.mode, c.mode);
  EXPECT_EQ(change.colour.has_value(), c.colour.has_value());
  // EXPECT does not stop the test on a mismatch, so both optionals are checked again before they
  // are dereferenced.
  if (change.colour && c.colour) {
    EXPECT_EQ(*change.colour, *c.colour);
  }
}

// The messages as the parser gives them, with plain quotes; the escaping for a JSON reply is left
// to ControlErrorJson. The brightness and object messages are expected from the state file's
// parser too.
const char kPower[] = "power: \"on\" or \"off\"";
const char kBrightness[] = "brightness: a number from 0 to 1";
const char kMode[] = "mode: \"capture\" or \"colour\"";
const char kColour[] = "colour: \"#rrggbb\" or [r, g, b], each 0 to 255";
const char kObject[] = "a JSON object expected, such as {\"power\":\"off\"}";

// Columns after the text are power, brightness, mode, colour and error. Byte positions in errors
// count from 1, and a text that ends too early is reported one past its end: {"power":"off" has 14
// bytes, so the error is at byte 15. With a second object after the first, the 15 bytes and a
// space pass and byte 17 is refused. A brightness of -0 compares equal to 0 and is in range, while
// -0.1 is not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ControlChangeTable,
    ::testing::Values(
        SChangeCase{"{}", {}, {}, {}, {}, ""},
        SChangeCase{"{\"power\":\"off\"}", false, {}, {}, {}, ""},
        SChangeCase{" {\"power\" : \"on\", \"brightness\": 0.4}\n", true, 0.4, {}, {}, ""},
        SChangeCase{"{\"brightness\":0}", {}, 0.0, {}, {}, ""},
        SChangeCase{"{\"brightness\":1}", {}, 1.0, {}, {}, ""},
        SChangeCase{"{\"brightness\":1e-1}", {}, 0.1, {}, {}, ""},
        SChangeCase{"{\"mode\":\"colour\",\"colour\":\"#FF8800\"}",
                    {},
                    {},
                    ControlMode::Colour,
                    SColour{255, 136, 0},
                    ""},
        SChangeCase{"{\"mode\":\"capture\",\"colour\":[255,136,0]}",
                    {},
                    {},
                    ControlMode::Capture,
                    SColour{255, 136, 0},
                    ""},
        SChangeCase{"{\"colour\":\"00ff00\"}", {}, {}, {}, SColour{0, 255, 0}, ""},
        SChangeCase{"{\"power\":true}", {}, {}, {}, {}, kPower},
        SChangeCase{"{\"power\":\"OFF\"}", {}, {}, {}, {}, kPower},
        SChangeCase{"{\"brightness\":1.01}", {}, {}, {}, {}, kBrightness},
        SChangeCase{"{\"brightness\":-0}", {}, 0.0, {}, {}, ""},
        SChangeCase{"{\"brightness\":-0.1}", {}, {}, {}, {}, kBrightness},
        SChangeCase{"{\"brightness\":\"0.5\"}", {}, {}, {}, {}, kBrightness},
        SChangeCase{"{\"brightness\":null}", {}, {}, {}, {}, kBrightness},
        SChangeCase{"{\"mode\":\"lamp\"}", {}, {}, {}, {}, kMode},
        SChangeCase{"{\"colour\":\"#ff880\"}", {}, {}, {}, {}, kColour},
        SChangeCase{"{\"colour\":\"#gg8800\"}", {}, {}, {}, {}, kColour},
        SChangeCase{"{\"colour\":[255,136]}", {}, {}, {}, {}, kColour},
        SChangeCase{"{\"colour\":[255,136,256]}", {}, {}, {}, {}, kColour},
        SChangeCase{"{\"colour\":[255,136,0.5]}", {}, {}, {}, {}, kColour},
        SChangeCase{"{\"colour\":[255,136,-1]}", {}, {}, {}, {}, kColour},
        // A good field does not pass a bad one.
        SChangeCase{"{\"power\":\"off\",\"brightness\":2}", {}, {}, {}, {}, kBrightness},
        SChangeCase{"{\"color\":\"#ff8800\"}",
                    {},
                    {},
                    {},
                    {},
                    "color: not a field; the fields are power, brightness, mode and colour"},
        SChangeCase{"[]", {}, {}, {}, {}, kObject}, SChangeCase{"\"on\"", {}, {}, {}, {}, kObject},
        SChangeCase{"", {}, {}, {}, {}, "not JSON (at byte 1)"},
        SChangeCase{"{\"power\":\"off\"", {}, {}, {}, {}, "not JSON (at byte 15)"},
        SChangeCase{"{\"power\":\"off\"} {}", {}, {}, {}, {}, "not JSON (at byte 17)"}));

// The strings are compared whole, so field order, spacing and number form are all fixed: 1 and 0
// have no decimals, and colours are lower-case hex with two digits per channel. In the error reply
// the byte ff, which is not valid UTF-8, becomes the replacement character ef bf bd, and the quote
// is escaped.
TEST(ControlJsonTest, StateInTheApiForm) {
  EXPECT_EQ(ControlJson(SControl()),
            "{\"power\":\"on\",\"brightness\":1,\"mode\":\"capture\",\"colour\":\"#ffffff\"}");
  EXPECT_EQ(ControlJson({false, 0.4, ControlMode::Colour, {255, 136, 0}}),
            "{\"power\":\"off\",\"brightness\":0.4,\"mode\":\"colour\",\"colour\":\"#ff8800\"}");
  EXPECT_EQ(ControlJson({true, 0, ControlMode::Capture, {0, 0, 0}}),
            "{\"power\":\"on\",\"brightness\":0,\"mode\":\"capture\",\"colour\":\"#000000\"}");
  EXPECT_EQ(ControlErrorJson("brightness: a number from 0 to 1"),
            "{\"ok\":false,\"error\":\"brightness: a number from 0 to 1\"}");
  // Whatever a peer sent and an error quotes, the reply is JSON.
  EXPECT_EQ(ControlErrorJson("\xff\""), "{\"ok\":false,\"error\":\"\xef\xbf\xbd\\\"\"}");
}

TEST(ControlJsonTest, StateFileReadsBackWhatWasWritten) {
  // Nine decimals show that brightness is not rounded on its way through the file, and channels
  // below 16 show that the hex digits are padded with zeros.
  const SControl control = {false, 0.123456789, ControlMode::Colour, {1, 2, 3}};
  const std::string text = ControlFileText(control);
  EXPECT_EQ(text,
            "{\"version\":1,\"power\":\"off\",\"brightness\":0.123456789,\"mode\":\"colour\","
            "\"colour\":\"#010203\"}\n");
  SControl read;
  std::string error;
  ASSERT_TRUE(ParseControlFile(text, read, error)) << error;
  EXPECT_EQ(read, control);
}

TEST(ControlJsonTest, StateFileThatCannotBeRead) {
  // The first 40 bytes end just after the colon of "brightness", so the cut text fails at byte 41,
  // where the value should start.
  const std::string good =
      "{\"version\":1,\"power\":\"off\",\"brightness\":0.5,\"mode\":\"colour\","
      "\"colour\":\"#010203\"}";
  // The version is judged before the fields: the version 2 text lacks three fields but is refused
  // for its version. A version given as a string counts as none. Unlike a change from the API, a
  // file must hold all four fields.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "not JSON (at byte 1)"},
      {good.substr(0, 40), "not JSON (at byte 41)"},
      {"[1]", kObject},
      {"{\"power\":\"off\",\"brightness\":0.5,\"mode\":\"colour\",\"colour\":\"#010203\"}",
       "no version"},
      {"{\"version\":2,\"power\":\"off\"}", "of version 2, not 1"},
      {"{\"version\":\"1\",\"power\":\"off\"}", "no version"},
      {"{\"version\":1,\"power\":\"off\",\"brightness\":0.5,\"mode\":\"colour\"}",
       "a field is missing: it needs power, brightness, mode and colour"},
      {"{\"version\":1,\"power\":\"off\",\"brightness\":5,\"mode\":\"colour\","
       "\"colour\":\"#010203\"}",
       kBrightness},
  };
  for (const auto& c : cases) {
    SControl read;
    // A value found in none of the texts and not the default of 1, so a brightness written before
    // the parser gives up would show.
    read.brightness = 0.7;
    std::string error;
    EXPECT_FALSE(ParseControlFile(c.text, read, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(read.brightness, 0.7) << c.text;
  }
}

TEST(ControlJsonTest, ColourTexts) {
  SColour colour;
  EXPECT_TRUE(ParseColourText("ff8800", colour));
  EXPECT_EQ(ColourText(colour), "#ff8800");
  EXPECT_TRUE(ParseColourText("#A0b1C2", colour));
  EXPECT_EQ(ColourText(colour), "#a0b1c2");
  // The last two have the right length of six, so the characters must be checked as well as the
  // count. Only a single leading # is dropped.
  for (const char* bad : {"", "#", "ff880", "ff88000", "##ff8800", "ff 880", "0xff88"})
    EXPECT_FALSE(ParseColourText(bad, colour)) << bad;
  // Brightness is given as a percentage, 0.4 as 40%, and the colour appears only in lamp mode,
  // even when the power is off.
  EXPECT_EQ(ControlSummary({true, 0.4, ControlMode::Capture, {}}), "on, brightness 40%, capture");
  EXPECT_EQ(ControlSummary({false, 1, ControlMode::Colour, {255, 136, 0}}),
            "off, brightness 100%, lamp #ff8800");
}

}  // namespace
