#include "rgbline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numbers.h"
#include "replies.h"
#include "words.h"

namespace {

std::string Text(const CRgbLine& line) { return std::string(line.Data(), line.Size()); }

TEST(RgbLine, FormatsOneFrame) {
  CRgbLine line;
  line.Reserve(3);
  line.Begin(true);
  line.Add(0, 9, 10);
  line.Add(99, 100, 255);
  line.Add(255, 255, 255);
  line.End();
  EXPECT_EQ(Text(line), "rgb 1 0 9 10 99 100 255 255 255 255\n");

  line.Begin(false);
  line.Add(1, 2, 3);
  line.Add(4, 5, 6);
  line.Add(7, 8, 9);
  line.End();
  EXPECT_EQ(Text(line), "rgb 0 1 2 3 4 5 6 7 8 9\n");
}

TEST(RgbLine, EveryByteValueAndNoLights) {
  CRgbLine line;
  line.Reserve(0);
  line.Begin(false);
  line.End();
  EXPECT_EQ(Text(line), "rgb 0\n");

  line.Reserve(256);
  line.Begin(false);
  std::string expected = "rgb 0";
  for (int v = 0; v < 256; ++v) {
    line.Add(v, 255 - v, v);
    expected += " " + std::to_string(v) + " " + std::to_string(255 - v) + " " + std::to_string(v);
  }
  line.End();
  EXPECT_EQ(Text(line), expected + "\n");
}

}  // namespace

namespace {

// ParseRgb on a whole line that starts with "rgb", by the fastest way or the one given.
bool ParseLine(std::string_view line, size_t nrlights, bool& sync, std::vector<uint8_t>& rgb,
               std::string& error) {
  EXPECT_EQ(line.substr(0, 3), "rgb");
  return ParseRgb(line.substr(3), nrlights, sync, rgb, error);
}

bool ParseLine(RgbScan scan, std::string_view line, size_t nrlights, bool& sync,
               std::vector<uint8_t>& rgb, std::string& error) {
  EXPECT_EQ(line.substr(0, 3), "rgb");
  return ParseRgb(scan, line.substr(3), nrlights, sync, rgb, error);
}

TEST(RgbLine, ReadsBackWhatItWrites) {
  const std::vector<std::vector<uint8_t>> frames = {
      {},
      {0, 0, 0},
      {255, 255, 255, 1, 10, 100},
      {7, 99, 200, 0, 255, 13, 42, 9, 254},
  };
  for (const auto& frame : frames) {
    for (const bool sync : {false, true}) {
      CRgbLine line;
      line.Reserve(static_cast<int>(frame.size() / 3));
      line.Begin(sync);
      for (size_t i = 0; i < frame.size(); i += 3) line.Add(frame[i], frame[i + 1], frame[i + 2]);
      line.End();
      std::string text = Text(line);
      ASSERT_EQ(text.back(), '\n');
      text.pop_back();
      bool readsync = !sync;
      std::vector<uint8_t> rgb;
      std::string error;
      ASSERT_TRUE(ParseLine(text, frame.size() / 3, readsync, rgb, error)) << error;
      EXPECT_EQ(readsync, sync);
      EXPECT_EQ(rgb, frame);
    }
  }
}

TEST(RgbLine, RefusesWhatIsNotAFrame) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"rgb", "usage: rgb <sync 0 or 1> <r> <g> <b> ..."},
      {"rgb 2 1 2 3", "usage: rgb <sync 0 or 1> <r> <g> <b> ..."},
      {"rgb 1 1 2", "rgb needs 1 triples, got 2 values"},
      {"rgb 1 1 2 256", "rgb values are whole numbers 0 to 255, got 256"},
      {"rgb 0 1 2 +3", "rgb values are whole numbers 0 to 255, got +3"},
  };
  for (const auto& c : cases) {
    bool sync = false;
    std::vector<uint8_t> rgb = {1};
    std::string error;
    EXPECT_FALSE(ParseLine(c.line, 1, sync, rgb, error)) << c.line;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(rgb.empty()) << c.line;
  }
  bool sync = false;
  std::vector<uint8_t> rgb;
  std::string error;
  EXPECT_TRUE(ParseLine("rgb 1 000 007 0255", 1, sync, rgb, error));
  EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 7, 255}));
}

// The rule word by word, as the protocol states it: the line's words by SplitWords, the flag and
// each value by ParseInt, the count checked before the values.
bool ParseWordByWord(std::string_view line, size_t nrlights, bool& sync, std::vector<uint8_t>& rgb,
                     std::string& error) {
  rgb.clear();
  const std::vector<std::string_view> words = SplitWords(line);
  const size_t args = words.size() - 1;
  int flag = 0;
  if (args < 1 || !ParseInt(words[1], 0, 1, flag)) {
    error = "usage: rgb <sync 0 or 1> <r> <g> <b> ...";
    return false;
  }
  if (args - 1 != 3 * nrlights) {
    error = "rgb needs " + std::to_string(nrlights) + " triples, got " + std::to_string(args - 1) +
            " values";
    return false;
  }
  for (size_t i = 0; i < 3 * nrlights; i++) {
    int value = 0;
    if (!ParseInt(words[i + 2], 0, 255, value)) {
      rgb.clear();
      error = "rgb values are whole numbers 0 to 255, got " + Printable(words[i + 2]);
      return false;
    }
    rgb.push_back(static_cast<uint8_t>(value));
  }
  sync = flag == 1;
  return true;
}

// Lines of words near the edges of the rule (blanks of both kinds, leading zeros, signs, values
// just out of range, stray bytes, too few or many values) read as the word-by-word rule reads
// them, parsed one after another into the same buffer as the daemon does: short lines of any
// words, and long frames, well-formed or with one thing wrong somewhere, whose blocks of 16 or
// 32 bytes are read at once. Every way of reading this machine can take reads each line.
TEST(RgbLine, ReadsEveryLineAsTheWordByWordRule) {
  const std::vector<RgbScan> scans = RgbScans();
  ASSERT_EQ(scans.front(), RgbScan::Words);
  const char* const usual[] = {"0", "1", "9", "10", "99", "100", "255", "7", "42", "200"};
  const char* const unusual[] = {"00",
                                 "000",
                                 "0255",
                                 "01",
                                 "-0",
                                 "-1",
                                 "+1",
                                 "256",
                                 "1a",
                                 "0x1",
                                 "\x01",
                                 "999",
                                 "4294967296",
                                 "00000000000000000001",
                                 "99999999999999999999",
                                 "2\x80",
                                 "\xff",
                                 "1000",
                                 "0010"};
  const char* const blanks[] = {" ", "\t", "  ", " \t "};
  std::mt19937 random(26);
  std::map<RgbScan, std::vector<uint8_t>> rgbs;
  for (int i = 0; i < 30000; i++) {
    const bool longline = i % 3 != 0;
    const size_t nrlights = longline ? 10 + random() % 300 : random() % 4;
    size_t words = 3 * nrlights + 1;
    if (random() % 8 == 0) words += random() % 3;
    if (random() % 8 == 0) words -= 1;
    // Where a long line goes wrong, if it does: one unusual word, or an odd blank.
    const size_t odd = longline && random() % 2 == 0 ? random() % words : words;
    std::string line = "rgb";
    for (size_t w = 0; w < words; w++) {
      const bool single = longline && w != odd;
      line += single ? " " : blanks[random() % 4];
      if (w == 0)
        line += random() % 8 != 0 ? usual[random() % 2] : unusual[random() % 19];
      else if (longline)
        line += w == odd && random() % 2 == 0 ? unusual[random() % 19] : usual[random() % 10];
      else
        line += random() % 4 != 0 ? usual[random() % 10] : unusual[random() % 19];
    }
    if (random() % 4 == 0) line += blanks[random() % 4];
    bool oraclesync = false;
    std::string oracleerror;
    std::vector<uint8_t> oracle;
    const bool oracleok = ParseWordByWord(line, nrlights, oraclesync, oracle, oracleerror);
    for (const RgbScan scan : scans) {
      SCOPED_TRACE(static_cast<int>(scan));
      bool sync = false;
      std::string error;
      const bool ok = ParseLine(scan, line, nrlights, sync, rgbs[scan], error);
      ASSERT_EQ(ok, oracleok) << line;
      ASSERT_EQ(rgbs[scan], oracle) << line;
      if (ok)
        EXPECT_EQ(sync, oraclesync) << line;
      else
        EXPECT_EQ(error, oracleerror) << line;
    }
  }
}

}  // namespace
