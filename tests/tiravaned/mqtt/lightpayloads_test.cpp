// The light's MQTT payloads: the state out, commands in (a table of good and bad ones), and the
// discovery config checked field by field against Home Assistant's JSON schema for lights.
#include "mqtt/lightpayloads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

TEST(LightPayloads, TheStateIsTheControlStateInTheLightSchema) {
  // The first expected text also pins the defaults: on, full brightness, white, capture.
  SControl control;
  EXPECT_EQ(LightStateJson(control),
            "{\"state\":\"ON\",\"brightness\":255,\"color_mode\":\"rgb\","
            "\"color\":{\"r\":255,\"g\":255,\"b\":255},\"effect\":\"capture\"}");
  control.on = false;
  // Brightness is a fraction here and 0 to 255 in the payload: 0.4 * 255 = 102. The mode shows
  // only in the effect, Colour as "lamp"; color_mode stays "rgb" in both modes.
  control.brightness = 0.4;
  control.mode = ControlMode::Colour;
  control.colour = {255, 136, 0};
  EXPECT_EQ(LightStateJson(control),
            "{\"state\":\"OFF\",\"brightness\":102,\"color_mode\":\"rgb\","
            "\"color\":{\"r\":255,\"g\":136,\"b\":0},\"effect\":\"lamp\"}");
  // What the state says, as a command, gives the same state back.
  SControlChange change;
  std::string error;
  ASSERT_TRUE(ParseLightCommand(LightStateJson(control), change, error)) << error;
  // All four fields differ from the defaults of SControl(), so a field lost on the way would show.
  // 102 / 255 gives the same double as 0.4, which lets the brightness compare equal.
  EXPECT_EQ(Applied(SControl(), change), control);
}

// One row of the table. The change lists on, brightness, mode and colour in that order; {} stands
// for a field that the command does not mention.
struct SCommand {
  const char* text;
  const char* error;  // "" when taken
  SControlChange change;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its JSON instead
// of dumping the struct's bytes.
void PrintTo(const SCommand& c, std::ostream* out) { *out << c.text; }

class LightCommandTest : public testing::TestWithParam<SCommand> {};

TEST_P(LightCommandTest, IsTakenOrRefusedWithTheReason) {
  const SCommand& c = GetParam();
  SControlChange change;
  change.brightness = 0.5;  // a refused command leaves the change alone
  std::string error;
  EXPECT_EQ(ParseLightCommand(c.text, change, error), *c.error == '\0');
  EXPECT_EQ(error, c.error);
  // A taken command replaces the whole change: for {"state":"OFF"} the brightness must be empty
  // again, not the 0.5 set above. A refused one must still hold that 0.5 and nothing else.
  const SControlChange expected = *c.error == '\0' ? c.change : SControlChange{{}, 0.5, {}, {}};
  EXPECT_EQ(change.on, expected.on);
  EXPECT_EQ(change.brightness, expected.brightness);
  EXPECT_EQ(change.mode, expected.mode);
  EXPECT_EQ(change.colour, expected.colour);
}

const SColour kRed{255, 0, 0};
// One message covers each way a colour can be wrong: a missing or extra key, a value out of range,
// or something other than an object.
const char kColorRule[] = "color: {\"r\", \"g\", \"b\"}, each a whole number from 0 to 255";

INSTANTIATE_TEST_SUITE_P(
    Table, LightCommandTest,
    testing::Values(
        SCommand{"{\"state\":\"OFF\"}", "", {false, {}, {}, {}}},
        SCommand{"{\"state\":\"ON\",\"brightness\":51}", "", {true, 0.2, {}, {}}},
        SCommand{"{\"brightness\":0}", "", {{}, 0.0, {}, {}}},
        // A colour shows as the lamp, unless the effect says otherwise.
        SCommand{"{\"state\":\"ON\",\"color\":{\"r\":255,\"g\":0,\"b\":0}}",
                 "",
                 {true, {}, ControlMode::Colour, kRed}},
        SCommand{"{\"color\":{\"b\":0,\"g\":0,\"r\":255},\"effect\":\"capture\"}",
                 "",
                 {{}, {}, ControlMode::Capture, kRed}},
        SCommand{"{\"effect\":\"lamp\"}", "", {{}, {}, ControlMode::Colour, {}}},
        SCommand{
            "{\"state\":\"ON\",\"transition\":2.5,\"color_mode\":\"rgb\"}", "", {true, {}, {}, {}}},
        SCommand{" {} ", "", {}}, SCommand{"OFF", "not JSON (at byte 1)", {}},
        SCommand{"{\"state\":\"OFF\"", "not JSON (at byte 15)", {}},
        SCommand{"", "not JSON (at byte 1)", {}},
        SCommand{"{\"brightness\":1e999}", "not JSON (a number beyond range)", {}},
        SCommand{"[\"OFF\"]", "a JSON object expected, such as {\"state\":\"OFF\"}", {}},
        SCommand{"{\"state\":\"off\"}", "state: \"ON\" or \"OFF\"", {}},
        SCommand{"{\"state\":true}", "state: \"ON\" or \"OFF\"", {}},
        SCommand{"{\"brightness\":256}", "brightness: a whole number from 0 to 255", {}},
        SCommand{"{\"brightness\":-1}", "brightness: a whole number from 0 to 255", {}},
        SCommand{"{\"brightness\":12.5}", "brightness: a whole number from 0 to 255", {}},
        SCommand{"{\"brightness\":\"50\"}", "brightness: a whole number from 0 to 255", {}},
        SCommand{"{\"color\":{\"r\":255,\"g\":0}}", kColorRule, {}},
        SCommand{"{\"color\":{\"r\":255,\"g\":0,\"b\":300}}", kColorRule, {}},
        SCommand{"{\"color\":{\"r\":255,\"g\":0,\"b\":0,\"w\":0}}", kColorRule, {}},
        SCommand{"{\"color\":[255,0,0]}", kColorRule, {}},
        SCommand{"{\"effect\":\"rainbow\"}", "effect: \"capture\" or \"lamp\"", {}},
        SCommand{"{\"color_mode\":\"hs\"}", "color_mode: \"rgb\"", {}},
        SCommand{"{\"transition\":-1}", "transition: seconds from 0", {}},
        SCommand{"{\"state\":\"ON\",\"white\":255}", "unknown field white", {}},
        SCommand{"{\"\\u0001\\u00e9x\":1}", "unknown field ???x", {}},
        SCommand{"{\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\":1}",
                 "unknown field aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...",
                 {}}));

TEST(LightPayloads, ALargeCommandIsRefusedUnread) {
  SControlChange change;
  std::string error;
  // Spaces are legal before the closing brace, so this is valid JSON and only its size can get it
  // refused. The padding alone fills the limit; the text around it goes over.
  const std::string large = "{\"state\":\"ON\"" + std::string(kMaxCommandBytes, ' ') + "}";
  EXPECT_FALSE(ParseLightCommand(large, change, error));
  EXPECT_EQ(error, "larger than 4096 bytes");
}

// Home Assistant's MQTT light, JSON schema: the documented keys, written out here.
TEST(LightPayloads, TheDiscoveryConfigIsAJsonSchemaLight) {
  SMqttConfig mqtt;
  // The slash stays in the topics but becomes an underscore in the ids, so home/tv gives home_tv.
  mqtt.topic = "home/tv";
  const SMqttNames names = MqttNames(mqtt, "host");
  // Malformed JSON throws here and at() throws on a missing key, so either fails the test.
  const json config = json::parse(DiscoveryJson(names, "Salon TV", "1.2.3"));
  ASSERT_TRUE(config.is_object());
  EXPECT_EQ(config.at("schema"), "json");
  EXPECT_TRUE(config.at("name").is_null());  // the entity takes the device's name
  EXPECT_EQ(config.at("unique_id"), "home_tv");
  EXPECT_EQ(config.at("state_topic"), "home/tv/state");
  EXPECT_EQ(config.at("command_topic"), "home/tv/set");
  EXPECT_EQ(config.at("availability_topic"), "home/tv/availability");
  EXPECT_EQ(config.at("payload_available"), "online");
  EXPECT_EQ(config.at("payload_not_available"), "offline");
  EXPECT_EQ(config.at("brightness"), true);
  // Must agree with the 0 to 255 range that the state and the commands use.
  EXPECT_EQ(config.at("brightness_scale"), 255);
  EXPECT_EQ(config.at("supported_color_modes"), json::array({"rgb"}));
  EXPECT_EQ(config.at("effect"), true);
  // The same words that the state writes and the command parser takes.
  EXPECT_EQ(config.at("effect_list"), json::array({"capture", "lamp"}));
  const json& device = config.at("device");
  EXPECT_EQ(device.at("identifiers"), json::array({"home_tv"}));
  EXPECT_EQ(device.at("name"), "Salon TV");
  EXPECT_EQ(device.at("manufacturer"), "tiravane");
  EXPECT_EQ(device.at("model"), "tiravaned");
  EXPECT_EQ(device.at("sw_version"), "1.2.3");
  // With the five keys checked above, this rules out any further one.
  EXPECT_EQ(device.size(), 5u);
  EXPECT_EQ(config.at("origin"), json({{"name", "tiravaned"}, {"sw_version", "1.2.3"}}));
  // Nothing else: no key that the schema does not know, and commands are not retained.
  EXPECT_EQ(config.size(), 15u);
  // The id forms a single topic level here; a slash in it would add another.
  EXPECT_EQ(names.discovery, "homeassistant/light/home_tv/config");
}

}  // namespace
