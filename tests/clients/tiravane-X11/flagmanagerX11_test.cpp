/*
 * Scans argument lists with CFlagManagerX11 and compares the message and the resulting settings
 * with a table. Each row states only its changes to a default Settings, and Read copies the same
 * fields out of the scanned flags, so the two can be compared as a whole. Separate tests cover the
 * option string, the defaults and the usage text.
 */
#include "flagmanagerX11.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flagscan.h"
#include "usagetext.h"

namespace {

// The client's own settings after a scan, in comparable form.
struct Settings {
  // Positive for a plain -i value, negative for the v form: -i 0.5 gives 0.5 and -i v2 gives -2.
  double interval = 0.1;
  // Stays -1 as long as no -u value has been stored.
  int pixels = -1;
  // 1 unless -x is given, which makes it 0.
  int method = 1;
  bool debug = false;
  // Held as a string so that comparison goes by text, with no display kept apart from an empty
  // name.
  std::optional<std::string> debugdisplay;
  bool sync = true;

  // Intervals are compared exactly, so a row must expect the very double its text converts to, as
  // 0.1 for 1e-1.
  bool operator==(const Settings& o) const {
    return interval == o.interval && pixels == o.pixels && method == o.method && debug == o.debug &&
           debugdisplay == o.debugdisplay && sync == o.sync;
  }
};

// Found by gtest through the argument's namespace, so a failed comparison prints the fields
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  return out << "interval=" << s.interval << " pixels=" << s.pixels << " method=" << s.method
             << " debug=" << s.debug
             << " display=" << (s.debugdisplay ? "\"" + *s.debugdisplay + "\"" : "null")
             << " sync=" << s.sync;
}

Settings Read(const CFlagManagerX11& flags) {
  Settings s;
  s.interval = flags.m_interval;
  s.pixels = flags.m_pixels;
  s.method = flags.m_method;
  s.debug = flags.m_debug;
  if (flags.m_debugdisplay) s.debugdisplay = flags.m_debugdisplay;
  s.sync = flags.m_sync;
  return s;
}

struct ScanCase {
  const char* name;
  std::vector<std::string> args;
  // The exact text Scan must return; empty when the scan succeeds.
  std::string error;
  // Changes to the defaults; the interval is checked only when the scan succeeds, since a
  // refused value is left half-converted.
  std::function<void(Settings&)> expect;
};

std::ostream& operator<<(std::ostream& out, const ScanCase& c) { return out << c.name; }

// Several rows sit on both sides of a limit: 4e-7 is refused where 6e-7 rounds up to a
// microsecond, and v2147483646 is accepted where v2147483646.5 is not. The messages also show
// which check refused a v value: v0 and v-3 fail as an interval, while v0.5 is positive but below
// one blank and fails as a vblank interval. In both cases the text quotes the value without its v.
const ScanCase kScanCases[] = {
    {"NoFlags", {}, "", [](Settings&) {}},
    {"Interval", {"-i", "0.05"}, "", [](Settings& s) { s.interval = 0.05; }},
    {"IntervalExponent", {"-i", "1e-1"}, "", [](Settings& s) { s.interval = 0.1; }},
    {"IntervalTrailingText", {"-i", "2v"}, "", [](Settings& s) { s.interval = 2; }},
    {"IntervalZero", {"-i", "0"}, "Wrong value 0 for interval", nullptr},
    {"IntervalNegative", {"-i", "-1"}, "Wrong value -1 for interval", nullptr},
    {"IntervalText", {"-i", "abc"}, "Wrong value abc for interval", nullptr},
    {"IntervalInf", {"-i", "inf"}, "Wrong value inf for interval", nullptr},
    {"IntervalInfinity", {"-i", "INFINITY"}, "Wrong value INFINITY for interval", nullptr},
    {"IntervalNan", {"-i", "nan"}, "Wrong value nan for interval", nullptr},
    {"IntervalNanPayload", {"-i", "NaN(1)"}, "Wrong value NaN(1) for interval", nullptr},
    {"IntervalOverflowsToInf", {"-i", "1e999"}, "Wrong value 1e999 for interval", nullptr},
    {"IntervalBelowAMicrosecond", {"-i", "4e-7"}, "Wrong value 4e-7 for interval", nullptr},
    {"IntervalRoundsToAMicrosecond", {"-i", "6e-7"}, "", [](Settings& s) { s.interval = 6e-7; }},
    {"IntervalOneMicrosecond", {"-i", "0.000001"}, "", [](Settings& s) { s.interval = 0.000001; }},
    {"IntervalTooLongForTheTimer", {"-i", "5e12"}, "Wrong value 5e12 for interval", nullptr},
    {"IntervalLongButFits", {"-i", "4e12"}, "", [](Settings& s) { s.interval = 4e12; }},
    {"Vblank2", {"-i", "v2"}, "", [](Settings& s) { s.interval = -2; }},
    {"Vblank1", {"-i", "v1"}, "", [](Settings& s) { s.interval = -1; }},
    {"VblankFraction", {"-i", "v1.5"}, "", [](Settings& s) { s.interval = -1.5; }},
    {"VblankBelowOne", {"-i", "v0.5"}, "Wrong value 0.5 for vblank interval", nullptr},
    {"VblankLargestCount",
     {"-i", "v2147483646"},
     "",
     [](Settings& s) { s.interval = -2147483646; }},
    {"VblankCountTooLarge",
     {"-i", "v2147483646.5"},
     "Wrong value 2147483646.5 for vblank interval",
     nullptr},
    {"VblankCountFarTooLarge", {"-i", "v1e19"}, "Wrong value 1e19 for vblank interval", nullptr},
    {"VblankZero", {"-i", "v0"}, "Wrong value 0 for interval", nullptr},
    {"VblankNegative", {"-i", "v-3"}, "Wrong value -3 for interval", nullptr},
    {"VblankEmpty", {"-i", "v"}, "Wrong value  for interval", nullptr},
    {"VblankInf", {"-i", "vinf"}, "Wrong value inf for interval", nullptr},
    {"VblankNan", {"-i", "vnan"}, "Wrong value nan for interval", nullptr},
    {"UpperCaseV", {"-i", "V2"}, "Wrong value V2 for interval", nullptr},
    {"LaterIntervalReplaces", {"-i", "v2", "-i", "0.5"}, "", [](Settings& s) { s.interval = 0.5; }},
    {"LaterVblankReplaces", {"-i", "0.5", "-iv3"}, "", [](Settings& s) { s.interval = -3; }},
    {"Pixels1", {"-u", "1"}, "", [](Settings& s) { s.pixels = 1; }},
    {"PixelsHex", {"-u", "0x40"}, "", [](Settings& s) { s.pixels = 64; }},
    {"PixelsNoUpperBound", {"-u", "999"}, "", [](Settings& s) { s.pixels = 999; }},
    {"PixelsZero", {"-u", "0"}, "Wrong value 0 for pixels", [](Settings& s) { s.pixels = 0; }},
    {"PixelsNegative",
     {"-u", "-5"},
     "Wrong value -5 for pixels",
     [](Settings& s) { s.pixels = -5; }},
    {"PixelsText", {"-u", "x"}, "Wrong value x for pixels", [](Settings&) {}},
    {"PixelsBeyondInt",
     {"-u", "4294967297"},
     "Wrong value 4294967297 for pixels",
     [](Settings&) {}},
    {"XGetImage", {"-x"}, "", [](Settings& s) { s.method = 0; }},
    {"XGetImageTwice", {"-x", "-x"}, "", [](Settings& s) { s.method = 0; }},
    {"Debug", {"-d"}, "", [](Settings& s) { s.debug = true; }},
    {"DebugAttachedDisplay",
     {"-d:1"},
     "",
     [](Settings& s) {
       // The display has to be attached to the letter: -d:1 gives :1, whereas the row with :1 as a
       // separate word expects debug alone.
       s.debug = true;
       s.debugdisplay = ":1";
     }},
    {"DebugSeparateWordIsIgnored", {"-d", ":1"}, "", [](Settings& s) { s.debug = true; }},
    {"DebugKeepsEarlierDisplay",
     {"-d:2", "-d"},
     "",
     [](Settings& s) {
       // The second -d carries no display and must not erase the one from the first.
       s.debug = true;
       s.debugdisplay = ":2";
     }},
    {"SyncOff", {"-y", "off"}, "", [](Settings& s) { s.sync = false; }},
    {"BaseFlagsStillWork", {"-p", "7", "-x"}, "", [](Settings& s) { s.method = 0; }},
    {"MissingIntervalArgument", {"-i"}, "Option i requires an argument", [](Settings&) {}},
    {"UnknownLetter", {"-q"}, "Unkown option q", [](Settings&) {}},
};

class X11FlagScan : public testing::TestWithParam<ScanCase> {};

TEST_P(X11FlagScan, SettingsAndMessage) {
  const ScanCase& c = GetParam();
  CFlagManagerX11 flags;
  // Does not end the test on a wrong message, so the settings are still compared and both
  // differences show up.
  EXPECT_EQ(Scan(flags, c.args), c.error);
  if (!c.expect) return;
  Settings expected;
  // A refused -u can still have stored its value: the rows for 0 and -5 expect those numbers. The
  // rows for x and 4294967297 expect -1 to remain; the latter is 2^32 + 1 and would become 1 if
  // cut to 32 bits.
  c.expect(expected);
  EXPECT_EQ(Read(flags), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11FlagScan, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                           // The row's name becomes part of the test name, so it must be unique
                           // and made of letters and digits.
                           return std::string(info.param.name);
                         });

TEST(FlagManagerX11, OptionStringAndDefaults) {
  CFlagManagerX11 flags;
  // In getopt's notation one colon means a required argument and two an optional, attached one: i
  // and u need a value, x takes none and d may have one.
  EXPECT_EQ(flags.m_optstring, "p:s:o:lhfy:i:u:xd::");
  EXPECT_EQ(Read(flags), Settings());
  // Checked by itself because Settings has no field for the priority.
  EXPECT_EQ(flags.m_priority, 128);
}

TEST(FlagManagerX11, UsageText) {
  CFlagManagerX11 flags;
  // The capture has to start before PrintUsage; reading the captured text also ends it.
  testing::internal::CaptureStdout();
  flags.PrintUsage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsage);
}

}  // namespace
