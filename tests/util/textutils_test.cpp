/*
 * Tests PopWord, ParseBool, ScanInt and the character form of ToString. The first three report
 * success as a bool and write their result through a reference, so the table-driven tests preload
 * that output and also check that a failed call leaves it alone.
 */
#include "textutils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PopCase {
  const char* name;
  std::string text;
  bool result;
  std::string word;  // "unchanged" is the word's value before the call
  // Whitespace before the word is consumed and whitespace after it stays; with no word at all, the
  // whole text is consumed.
  std::string rest;
};

// GoogleTest prints a failing parameter through this operator.
std::ostream& operator<<(std::ostream& out, const PopCase& c) { return out << c.name; }

const PopCase kPopCases[] = {
    {"TwoWordsWithWhitespace", " \tone \n two\r ", true, "one", " \n two\r "},
    {"TwoWordsPlain", "one two", true, "one", " two"},
    {"SingleWord", "one", true, "one", ""},
    {"SingleWordWithWhitespace", "\v one \f", true, "one", ""},
    {"OnlyWhitespace", " \t\n\v\f\r", false, "unchanged", ""},
    {"Empty", "", false, "unchanged", ""},
    {"RepeatedWord", "ab ab", true, "ab", " ab"},
};

class PopWordTest : public testing::TestWithParam<PopCase> {};

TEST_P(PopWordTest, WordAndRest) {
  const PopCase& c = GetParam();
  std::string text = c.text;
  std::string word = "unchanged";
  EXPECT_EQ(PopWord(text, word), c.result);
  EXPECT_EQ(word, c.word);
  EXPECT_EQ(text, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, PopWordTest, testing::ValuesIn(kPopCases),
                         [](const testing::TestParamInfo<PopCase>& info) {
                           // GoogleTest needs unique names of letters, digits or underscores here,
                           // so a new case must be named accordingly.
                           return std::string(info.param.name);
                         });

TEST(PopWord, WalksThroughAllWords) {
  std::string text = "  a bb  ccc ";
  std::string word;
  std::string words;
  while (PopWord(text, word)) words += "[" + word + "]";
  // After "ccc" a single space is left, which holds no word, so the loop ends without adding an
  // empty pair of brackets.
  EXPECT_EQ(words, "[a][bb][ccc]");
}

TEST(ParseBool, WordsAndNumbers) {
  // Only the first word counts ("on off" is true), and words are case-sensitive.
  const struct {
    const char* text;
    bool ok;
    bool result;  // when ok
  } cases[] = {
      {"1", true, true},          {"true", true, true},   {"on", true, true},
      {"yes", true, true},        {"7", true, true},      {"-1", true, true},
      {"0x10", true, true},       {"on off", true, true}, {" yes", true, true},
      {"0", true, false},         {"false", true, false}, {"off", true, false},
      {"no", true, false},        {"0x0", true, false},   {"000", true, false},
      {"4294967296", true, true},  // non-zero, even though it does not fit an int
      {"ON", false, false},       {"True", false, false}, {"maybe", false, false},
      {"", false, false},         {"  ", false, false},
  };
  for (const auto& c : cases) {
    // With one starting value, a failed call that wrote that same value would go unnoticed.
    for (const bool before : {false, true}) {
      bool result = before;
      EXPECT_EQ(ParseBool(c.text, result), c.ok) << c.text;
      EXPECT_EQ(result, c.ok ? c.result : before) << c.text;
    }
  }
}

// The prefix selects the base: "010" is octal 8. 4294967424 is 2^32 + 128, so cutting it to 32
// bits would wrongly yield 128.
TEST(ScanInt, ConversionAndRange) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"12", true, 12},
      {" 12abc", true, 12},
      {"-5", true, -5},
      {"0x40", true, 64},
      {"010", true, 8},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"4294967424", false, 0},
      {"99999999999999999999", false, 0},
      {"abc", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 42, so a missing write shows up too.
    int value = 42;
    EXPECT_EQ(ScanInt(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.value : 42) << c.text;
  }
}

TEST(CharToString, WordOrEmpty) {
  EXPECT_EQ(ToString('z'), "z");
  EXPECT_EQ(ToString('?'), "?");
  EXPECT_EQ(ToString(' '), "");
  EXPECT_EQ(ToString('\t'), "");
}

}  // namespace
