/*
 * Runs tables of option texts through ParseOption and FormatOption to pin down accepted spellings,
 * limits and error texts. An accepted text has to come back from FormatOption in its normal form,
 * while a refused one must give the expected error and leave the checked options as they were.
 * Each table row runs as a test of its own. The plain tests at the end tie the descriptions to the
 * defaults and cover failed lookups.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ValidCase {
  const char* text;
  const char* name;
  const char* value;  // as FormatOption gives it back
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// ValidCase.
void PrintTo(const ValidCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class OptionsValid : public ::testing::TestWithParam<ValidCase> {};

// The value read back is a normal form, not the input: "gamma 1e0" comes back as "1" and "use no"
// as "off".
TEST_P(OptionsValid, ParsesAndFormatsBack) {
  LightOptions options;
  std::string error;
  ASSERT_TRUE(ParseOption(GetParam().text, &options, &error)) << error;
  std::string value;
  ASSERT_TRUE(FormatOption(GetParam().name, options, &value, &error)) << error;
  EXPECT_EQ(value, GetParam().value);
}

// Limits are inclusive: gamma takes 0.1 and 10, threshold takes 0 and 255.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsValid,
    ::testing::Values(
        ValidCase{"gamma 2.2", "gamma", "2.2"}, ValidCase{"gamma 0.1", "gamma", "0.1"},
        ValidCase{"gamma 10", "gamma", "10"}, ValidCase{"gamma 1e0", "gamma", "1"},
        ValidCase{"saturation 0", "saturation", "0"}, ValidCase{"value 20", "value", "20"},
        ValidCase{"value 1.5", "value", "1.5"}, ValidCase{"threshold 255", "threshold", "255"},
        ValidCase{"threshold 0", "threshold", "0"},
        ValidCase{"smoothing 60000", "smoothing", "60000"}, ValidCase{"use off", "use", "off"},
        ValidCase{"use 0", "use", "off"}, ValidCase{"use no", "use", "off"},
        ValidCase{"use true", "use", "on"}, ValidCase{"use 1", "use", "on"},
        ValidCase{"blackborder 0.1", "blackborder", "0.1"},
        ValidCase{"blackborder 1", "blackborder", "1"}));

struct InvalidCase {
  const char* text;
  const char* error;  // a part of the error text
};

// Some texts hold newlines and other control bytes, which PrintToString escapes in a failure
// report.
void PrintTo(const InvalidCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class OptionsInvalid : public ::testing::TestWithParam<InvalidCase> {};

// The options are seeded so that a half-applied text shows: keeping the front of "gamma 2.2x"
// would leave 2.2 instead of 3, and clamping "threshold 256" would leave 255 instead of 7.
TEST_P(OptionsInvalid, IsRefusedAndChangesNothing) {
  LightOptions options;
  options.gamma = 3;
  options.threshold = 7;
  options.use = false;
  std::string error;
  EXPECT_FALSE(ParseOption(GetParam().text, &options, &error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(options.gamma, 3);
  EXPECT_EQ(options.threshold, 7);
  EXPECT_FALSE(options.use);
}

// The name is what stands before the first space, so " gamma 1" has an empty name. The rest must
// be a single value, so even a doubled separator is refused. Names and the on/off words are
// case-sensitive.
INSTANTIATE_TEST_SUITE_P(Malformed, OptionsInvalid,
                         ::testing::Values(InvalidCase{"", "has no value"},
                                           InvalidCase{"gamma", "has no value"},
                                           InvalidCase{"gamma ", "needs one value"},
                                           InvalidCase{"gamma 1 2", "needs one value"},
                                           InvalidCase{"gamma  1", "needs one value"},
                                           InvalidCase{" gamma 1", "unknown option \"\""},
                                           InvalidCase{"Gamma 1", "unknown option \"Gamma\""},
                                           InvalidCase{"gama 1", "unknown option \"gama\""},
                                           InvalidCase{"gamma 2.2x", "expected a number"},
                                           InvalidCase{"gamma +2", "expected a number"},
                                           InvalidCase{"gamma 0x2", "expected a number"},
                                           InvalidCase{"gamma 2,2", "expected a number"},
                                           InvalidCase{"gamma nan", "expected a number"},
                                           InvalidCase{"gamma inf", "expected a number"},
                                           InvalidCase{"gamma -inf", "expected a number"},
                                           InvalidCase{"threshold 1.5", "expected an integer"},
                                           InvalidCase{"threshold 1e2", "expected an integer"},
                                           InvalidCase{"use maybe", "expected on or off"},
                                           InvalidCase{"use ON", "expected on or off"}));

// A number too large to hold is still a number: "1e999" gives a range error, whereas "inf" in the
// Malformed table is no number at all.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, OptionsInvalid,
    ::testing::Values(InvalidCase{"gamma 0.05", "out of range 0.1 to 10"},
                      InvalidCase{"gamma 10.5", "out of range 0.1 to 10"},
                      InvalidCase{"gamma 1e999", "out of range"},
                      InvalidCase{"saturation -0.1", "out of range 0 to 20"},
                      InvalidCase{"value 21", "out of range 0 to 20"},
                      InvalidCase{"threshold 256", "out of range 0 to 255"},
                      InvalidCase{"threshold -1", "out of range 0 to 255"},
                      InvalidCase{"threshold 99999999999999999999", "out of range"},
                      InvalidCase{"smoothing 60001", "out of range 0 to 60000"},
                      InvalidCase{"blackborder 1.01", "out of range 0 to 1"},
                      InvalidCase{"blackborder -0.1", "out of range 0 to 1"}));

// "gamma\t2" has no space, yet the error names the control character and not a missing value, so
// that check wins over the split. Quoted text is escaped: a newline appears as the four characters
// \x0a, which keeps the message on one line.
INSTANTIATE_TEST_SUITE_P(ControlCharacters, OptionsInvalid,
                         ::testing::Values(InvalidCase{"gamma 2\n", "control character"},
                                           InvalidCase{"gamma 2\r", "control character"},
                                           InvalidCase{"gamma\t2", "control character"},
                                           InvalidCase{"use on\nrgb 1 0 0 0",
                                                       "\"use on\\x0argb 1 0 0 0\""},
                                           InvalidCase{"gamma 2\x7f", "control character"}));

TEST(Options, DescriptionsNameEveryOptionWithItsDefault) {
  // With a count of zero the loop below would pass without checking anything.
  ASSERT_GE(OptionCount(), 6);
  const LightOptions defaults;
  for (int i = 0; i < OptionCount(); ++i) {
    const std::string d = OptionDescription(i);
    const std::string name = d.substr(0, d.find(' '));
    std::string value, error;
    // The expected text comes from a default-constructed LightOptions, so a default changed
    // without its description fails here.
    ASSERT_TRUE(FormatOption(name, defaults, &value, &error)) << d;
    // The colon closes the value: a default of 1 is not matched by "default 10:".
    EXPECT_NE(d.find("default " + value + ":"), std::string::npos) << d;
    EXPECT_EQ(d.find('\n'), std::string::npos) << d;
  }
  // Valid indices run from 0 to OptionCount() - 1, and the neighbours on both sides give a null
  // pointer.
  EXPECT_EQ(OptionDescription(-1), nullptr);
  EXPECT_EQ(OptionDescription(OptionCount()), nullptr);
}

TEST(Options, FormatRefusesUnknownNames) {
  std::string value, error;
  EXPECT_FALSE(FormatOption("brightness", LightOptions(), &value, &error));
  EXPECT_EQ(error, "unknown option \"brightness\"");
}

}  // namespace
