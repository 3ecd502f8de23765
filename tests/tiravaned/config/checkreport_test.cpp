/*
 * Feeds short configuration texts through ParseConfig and compares the exact text that
 * CoverageWarnings and ConfigSummary make from the result. Parsing comes first in each test and is
 * asserted, since both reports read the parsed SConfig. A parameter table covers gaps and overlaps
 * on a ten-LED output, while longer texts check how long lists are cut and how outputs and the
 * MQTT broker are described.
 */
#include "config/checkreport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An empty warnings list expects the lights to set all ten LEDs once each. Otherwise order counts,
// with the unset LEDs before the shared ones.
struct SCoverage {
  std::string lights;  // [light] and [layout] sections on output o (10 LEDs)
  std::vector<std::string> warnings;
};

void PrintTo(const SCoverage& c, std::ostream* out) { *out << c.lights; }

std::string Light(const std::string& name, const std::string& leds) {
  return "[light " + name + "]\noutput = o\nleds = " + leds + "\nhscan = 0 1\nvscan = 0 1\n";
}

class CoverageTest : public testing::TestWithParam<SCoverage> {};

TEST_P(CoverageTest, NamesUnsetAndSharedLeds) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig("[output o]\ntype = text\nleds = 10\n" + GetParam().lights, "t.conf",
                          config, error))
      << error;
  EXPECT_EQ(CoverageWarnings(config), GetParam().warnings);
}

// In the third case 1-3, 3-5 and 8 leave 0, 6-7 and 9 unset and meet at 3. Neighbouring LEDs are
// joined into a range, and a single LED stands alone.
INSTANTIATE_TEST_SUITE_P(
    Table, CoverageTest,
    testing::Values(SCoverage{Light("a", "0-9"), {}},
                    SCoverage{Light("a", "0-4") + Light("b", "5-9") + Light("c", "5-9"),
                              {"output o: LEDs 5-9 are set by more than one light"}},
                    SCoverage{Light("a", "1-3") + Light("b", "3-5") + Light("c", "8"),
                              {"output o: LEDs 0, 6-7, 9 are set by no light",
                               "output o: LED 3 is set by more than one light"}},
                    SCoverage{Light("a", "9"), {"output o: LEDs 0-8 are set by no light"}},
                    SCoverage{
                        "[layout r]\noutput = o\nfirst = 1\nshape = grid\ncolumns = 4\nrows = 2\n",
                        {"output o: LEDs 0, 9 are set by no light"}},
                    SCoverage{Light("a", "0") + Light("b", "2") + Light("c", "4") +
                                  Light("d", "6") + Light("e", "8"),
                              {"output o: LEDs 1, 3, 5, 7, 9 are set by no light"}}));

TEST(CoverageTest, ListsAFewRangesOfMany) {
  std::string text = "[output o]\ntype = text\nleds = 40\n";
  // Lights on the even LEDs leave 20 odd ones, each a range of its own. The warning lists eight, 1
  // to 15, and counts the other 12.
  for (int led = 0; led < 40; led += 2)
    text += Light("l" + std::to_string(led), std::to_string(led));
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(text, "t.conf", config, error)) << error;
  EXPECT_EQ(CoverageWarnings(config),
            std::vector<std::string>{
                "output o: LEDs 1, 3, 5, 7, 9, 11, 13, 15 and 12 more ranges are set by no light"});
}

TEST(ConfigSummaryTest, NamesEachOutputAndWhatItsLightsSet) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(R"([output wall]
type = wled
host = 192.168.1.50
leds = 100
[output desk]
type = adalight
device = /dev/ttyUSB0
leds = 30
[output log]
type = text
file = out.txt
leds = 1
[output view]
type = term
leds = 4
[layout rig]
output = wall
top = 60
[light desk]
output = desk
leds = 0-29
hscan = 0 1
vscan = 0 1
)",
                          "rig.conf", config, error))
      << error;
  // The last argument gives one destination per output in file order, and the empty one drops the
  // "to" part. The total is 60 layout lights plus the desk light, 61, though that one light sets
  // 30 LEDs.
  EXPECT_EQ(
      ConfigSummary(config, "rig.conf", {"192.168.1.50:21324", "/dev/ttyUSB0", "out.txt", ""}),
      "rig.conf: 4 outputs, 61 lights\n"
      "output wall: wled to 192.168.1.50:21324, 100 LEDs; 60 lights set 60 of them\n"
      "output desk: adalight to /dev/ttyUSB0, 30 LEDs; 1 light sets 30 of them\n"
      "output log: text to out.txt, 1 LED; 0 lights set 0 of them\n"
      "output view: term, 4 LEDs; 0 lights set 0 of them\n");
}

TEST(ConfigSummaryTest, NamesTheBroker) {
  const std::string rest =
      "[output o]\ntype = text\nleds = 1\n[light l]\noutput = o\nleds = 0\n"
      "hscan = 0 1\nvscan = 0 1\n";
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig("[mqtt]\nbroker = ha.lan\n" + rest, "t.conf", config, error)) << error;
  // With no port in the broker setting, the summary shows 1883, or 8883 once tls is on.
  EXPECT_EQ(ConfigSummary(config, "t.conf", {""}),
            "t.conf: 1 output, 1 light\noutput o: text, 1 LED; 1 light sets 1 of them\n"
            "mqtt: broker ha.lan:1883, discovery under homeassistant\n");
  ASSERT_TRUE(
      ParseConfig("[mqtt]\nbroker = [::1]\nusername = me\ntls = on\ntopic = tv\n"
                  "discovery = off\n" +
                      rest,
                  "t.conf", config, error))
      << error;
  // Cutting from "mqtt: " leaves out the output lines. If that line were missing, find would
  // return npos and substr would throw, failing the test.
  const std::string summary = ConfigSummary(config, "t.conf", {""});
  EXPECT_EQ(summary.substr(summary.find("mqtt: ")),
            "mqtt: broker [::1]:8883 as me, TLS, topic tv, discovery off\n");
}

}  // namespace
