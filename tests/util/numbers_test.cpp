// The shared number readers and the shortest double, case by case.
#include "numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "textutils.h"

namespace {

// Text that is no integer is Malformed, while a proper one outside min and max is OutOfRange, even
// with twenty digits, too many for a long long. Leading zeros are fine, and -0 is refused for 0 to
// 255 just as -1 is.
TEST(ParseInteger, GrammarAndRange) {
  const struct {
    const char* text;
    long long min, max;
    NumberResult result;
    long long value;  // on Ok
  } cases[] = {
      {"0", 0, 255, NumberResult::Ok, 0},
      {"255", 0, 255, NumberResult::Ok, 255},
      {"000255", 0, 255, NumberResult::Ok, 255},
      {"256", 0, 255, NumberResult::OutOfRange, 0},
      {"-1", 0, 255, NumberResult::OutOfRange, 0},
      {"-0", 0, 255, NumberResult::OutOfRange, 0},
      {"-5", -10, 10, NumberResult::Ok, -5},
      {"-11", -10, 10, NumberResult::OutOfRange, 0},
      {"99999999999999999999", 0, 255, NumberResult::OutOfRange, 0},
      {"", 0, 255, NumberResult::Malformed, 0},
      {"-", -10, 10, NumberResult::Malformed, 0},
      {"+1", 0, 255, NumberResult::Malformed, 0},
      {" 1", 0, 255, NumberResult::Malformed, 0},
      {"1 ", 0, 255, NumberResult::Malformed, 0},
      {"1.5", 0, 255, NumberResult::Malformed, 0},
      {"1e2", 0, 255, NumberResult::Malformed, 0},
      {"0x10", 0, 255, NumberResult::Malformed, 0},
      {"--1", -10, 10, NumberResult::Malformed, 0},
  };
  for (const auto& c : cases) {
    // 77 is no case's expected value, so finding it afterwards shows that a failed read left the
    // caller's variable alone.
    long long value = 77;
    EXPECT_EQ(ParseInteger(c.text, c.min, c.max, value), c.result) << c.text;
    EXPECT_EQ(value, c.result == NumberResult::Ok ? c.value : 77) << c.text;
  }
  int small = 0;
  EXPECT_TRUE(ParseInt("65535", 0, 65535, small));
  EXPECT_EQ(small, 65535);
  // 4294967297 is 2^32 + 1 and would become 1 if it were cut to 32 bits before the range check. It
  // has to be refused, and small keeps its 65535.
  EXPECT_FALSE(ParseInt("4294967297", 0, std::numeric_limits<int>::max(), small));
  EXPECT_EQ(small, 65535);
}

// The same text can be right or wrong depending on the exponent flag: 1e1 is 10 with it and
// Malformed without. 1e999 is well formed but too large for a double, so it is OutOfRange.
TEST(ParseDecimal, GrammarRangeAndExponent) {
  const struct {
    const char* text;
    bool exponent;
    NumberResult result;
    double value;  // on Ok
  } cases[] = {
      {"0", false, NumberResult::Ok, 0.0},          {"0.5", false, NumberResult::Ok, 0.5},
      {".5", false, NumberResult::Ok, 0.5},         {"5.", false, NumberResult::Ok, 5.0},
      {"10", false, NumberResult::Ok, 10.0},        {"10.0001", false, NumberResult::OutOfRange, 0},
      {"-0.1", false, NumberResult::OutOfRange, 0}, {"", false, NumberResult::Malformed, 0},
      {".", false, NumberResult::Malformed, 0},     {"1.2.3", false, NumberResult::Malformed, 0},
      {"1e1", false, NumberResult::Malformed, 0},   {"1e1", true, NumberResult::Ok, 10.0},
      {"2.5E-1", true, NumberResult::Ok, 0.25},     {"1e+0", true, NumberResult::Ok, 1.0},
      {"1e", true, NumberResult::Malformed, 0},     {"1e999", true, NumberResult::OutOfRange, 0},
      {"nan", true, NumberResult::Malformed, 0},    {"inf", true, NumberResult::Malformed, 0},
      {"+1", true, NumberResult::Malformed, 0},     {" 1", false, NumberResult::Malformed, 0},
      {"0x1", true, NumberResult::Malformed, 0},
  };
  for (const auto& c : cases) {
    double value = 77;
    // Every case is read with the range 0 to 10, both ends included: 10 passes and 10.0001 does
    // not.
    EXPECT_EQ(ParseDecimal(c.text, 0.0, 10.0, value, c.exponent), c.result) << c.text;
    EXPECT_EQ(value, c.result == NumberResult::Ok ? c.value : 77) << c.text;
  }
  double negative = 0;
  EXPECT_EQ(ParseDecimal("-2.5", -5.0, 5.0, negative), NumberResult::Ok);
  EXPECT_EQ(negative, -2.5);
}

TEST(FormatShortest, ReadsBackExactly) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"}, {1.0, "1"}, {0.1, "0.1"}, {1e-07, "1e-07"}, {0.7 / 3, "0.2333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatShortest(c.value), c.text);
  // 0.1 + 0.2 needs 17 digits, 0.30000000000000004, to read back as the same double, and 5e-324 is
  // the smallest one above zero. Reading back allows exponents, since the formatter writes them,
  // as in 1e-07.
  for (const double value : {0.1 + 0.2, 1.0 / 3, 123456.789, 5e-324}) {
    double back = 0;
    ASSERT_EQ(ParseDecimal(FormatShortest(value), 0.0, 1e9, back, true), NumberResult::Ok);
    EXPECT_EQ(back, value) << FormatShortest(value);
  }
}

TEST(ParseBoolWord, ExactWordsOnly) {
  const struct {
    const char* word;
    bool ok;
    bool result;
  } cases[] = {
      {"1", true, true},   {"true", true, true},   {"on", true, true},    {"yes", true, true},
      {"0", true, false},  {"false", true, false}, {"off", true, false},  {"no", true, false},
      {"2", false, false}, {"On", false, false},   {" on", false, false}, {"on ", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // Starting from the opposite of the expected result shows both things: an accepted word must
    // flip it, and a refused one must leave it as it was.
    bool result = !c.result;
    EXPECT_EQ(ParseBoolWord(c.word, result), c.ok) << c.word;
    EXPECT_EQ(result, c.ok ? c.result : !c.result) << c.word;
  }
}

}  // namespace
