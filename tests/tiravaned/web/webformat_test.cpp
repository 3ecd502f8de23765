// The web view's texts, byte for byte: the JSON state and the Prometheus metrics.
#include <gtest/gtest.h>

#include "metricstext.h"
#include "statejson.h"

namespace {

// One snapshot for the state, layout, event and metrics tests, so that their expected texts can be
// compared with each other. Both lights lie on output 0: "left" over LED 0, "top" over LEDs 1 to
// 2. Output 1 has no light. The name with a quote and a backslash makes each format show its
// escaping, and 1.0 / 3 shows how many digits a fraction keeps.
SWebSnapshot Fixture() {
  SWebSnapshot s;
  s.layout = MakeWebLayout(
      7,
      ShareLights(
          {{{"left", 0.0, 0.1, 0.0, 1.0}, 0, 0, 0}, {{"top", 0.1, 0.9, 0.0, 1.0 / 3}, 0, 1, 2}}),
      {{"strip", "wled", "10.0.0.2:21324", 3}, {"a\"b\\c", "text", "", 1}});
  // Three bytes a light, in layout order: "left" is red, "top" is 1, 2, 3.
  s.lights = {255, 0, 0, 1, 2, 3};
  SWebOutput strip;
  // Exactly what the two lights give their LEDs, "top" twice. EventJson therefore writes null for
  // this output; changing a byte here or in lights would change that expected text.
  strip.leds = {255, 0, 0, 1, 2, 3, 1, 2, 3};
  strip.state = "unreachable";
  strip.error = "cannot send to 10.0.0.2: Network is unreachable";
  strip.fps = 24.5;
  strip.frames = 1200;
  strip.errors = 3;
  SWebOutput text;
  text.leds = {7};  // short: the missing channels read as 0
  text.state = "sending";
  s.outputs = {strip, text};
  s.clients = {{4, "127.0.0.1:50000", 100, true, 30, 900}, {5, "[::1]:50001", 128, false, 0, 2}};
  s.framesreceived = 902;
  // Off, at 0.4, with a fixed colour: each differs from the default that the empty snapshot shows.
  // 255, 136, 0 is written as #ff8800.
  s.control = {false, 0.4, ControlMode::Colour, {255, 136, 0}};
  s.mqtt = {true, "10.0.0.3:1883", "refused", "Connection Refused: not authorised (code 5)"};
  return s;
}

// Compares the whole text, so key order and number format count as well: 30.0 comes out as 30.
// Each light joins its layout entry with its three bytes of lights, and the one-byte second output
// is filled up to [7,0,0]. A client's own frame count, 900 here, does not appear; "frames" is the
// snapshot's total of 902.
TEST(WebFormatTest, StateJson) {
  EXPECT_EQ(StateJson(Fixture()),
            "{\"lights\":["
            "{\"name\":\"left\",\"hscan\":[0,0.1],\"vscan\":[0,1],\"output\":\"strip\","
            "\"leds\":[0,0],\"rgb\":[255,0,0]},"
            "{\"name\":\"top\",\"hscan\":[0.1,0.9],\"vscan\":[0,0.3333333333333333],"
            "\"output\":\"strip\",\"leds\":[1,2],\"rgb\":[1,2,3]}],"
            "\"outputs\":["
            "{\"name\":\"strip\",\"type\":\"wled\",\"target\":\"10.0.0.2:21324\","
            "\"leds\":[[255,0,0],[1,2,3],[1,2,3]],\"state\":\"unreachable\","
            "\"error\":\"cannot send to 10.0.0.2: Network is unreachable\",\"fps\":24.5,"
            "\"frames\":1200,\"errors\":3},"
            "{\"name\":\"a\\\"b\\\\c\",\"type\":\"text\",\"target\":\"\",\"leds\":[[7,0,0]],"
            "\"state\":\"sending\",\"error\":\"\",\"fps\":0,\"frames\":0,\"errors\":0}],"
            "\"clients\":["
            "{\"id\":4,\"address\":\"127.0.0.1:50000\",\"priority\":100,\"source\":true,"
            "\"fps\":30},"
            "{\"id\":5,\"address\":\"[::1]:50001\",\"priority\":128,\"source\":false,\"fps\":0}],"
            "\"pattern\":null,\"frames\":902,\"control\":{\"power\":\"off\",\"brightness\":0.4,"
            "\"mode\":\"colour\",\"colour\":\"#ff8800\"},\"mqtt\":{\"broker\":\"10.0.0.3:1883\","
            "\"state\":\"refused\",\"error\":\"Connection Refused: not authorised (code 5)\"}}");
  // Before the loop published anything.
  EXPECT_EQ(StateJson(SWebSnapshot()),
            "{\"lights\":[],\"outputs\":[],\"clients\":[],\"pattern\":null,\"frames\":0,"
            "\"control\":{\"power\":\"on\",\"brightness\":1,\"mode\":\"capture\","
            "\"colour\":\"#ffffff\"},\"mqtt\":null}");
}

// The layout text holds names, scan areas and LED positions, the event text colours, states and
// counts; both carry the layout number 7. In the layout, "leds" is a first and last index for a
// light but a count for an output. In the event, 255, 0, 0 becomes /wAA and 1, 2, 3 becomes AQID,
// while the short output's 7, 0, 0 becomes BwAA.
TEST(WebFormatTest, LayoutAndEventJson) {
  EXPECT_EQ(
      LayoutJson(Fixture().layout.get()),
      "{\"layout\":7,\"lights\":["
      "{\"name\":\"left\",\"hscan\":[0,0.1],\"vscan\":[0,1],\"output\":\"strip\","
      "\"leds\":[0,0]},"
      "{\"name\":\"top\",\"hscan\":[0.1,0.9],\"vscan\":[0,0.3333333333333333],"
      "\"output\":\"strip\",\"leds\":[1,2]}],"
      "\"outputs\":[{\"name\":\"strip\",\"type\":\"wled\",\"target\":\"10.0.0.2:21324\","
      "\"leds\":3},{\"name\":\"a\\\"b\\\\c\",\"type\":\"text\",\"target\":\"\",\"leds\":1}]}");
  // A snapshot has no layout before the first one is set, so null must give a valid, empty
  // document.
  EXPECT_EQ(LayoutJson(nullptr), "{\"layout\":0,\"lights\":[],\"outputs\":[]}");
  // The colours as base64 of their bytes, the short output padded with black as in the state;
  // the strip's LEDs show its lights' colours, so they are left out.
  EXPECT_EQ(EventJson(Fixture()),
            "{\"layout\":7,\"rgb\":\"/wAAAQID\",\"outputs\":["
            "{\"leds\":null,\"state\":\"unreachable\","
            "\"error\":\"cannot send to 10.0.0.2: Network is unreachable\",\"fps\":24.5,"
            "\"frames\":1200,\"errors\":3},"
            "{\"leds\":\"BwAA\",\"state\":\"sending\",\"error\":\"\",\"fps\":0,\"frames\":0,"
            "\"errors\":0}],"
            "\"clients\":["
            "{\"id\":4,\"address\":\"127.0.0.1:50000\",\"priority\":100,\"source\":true,"
            "\"fps\":30},"
            "{\"id\":5,\"address\":\"[::1]:50001\",\"priority\":128,\"source\":false,\"fps\":0}],"
            "\"pattern\":null,\"frames\":902,\"control\":{\"power\":\"off\",\"brightness\":0.4,"
            "\"mode\":\"colour\",\"colour\":\"#ff8800\"},\"mqtt\":{\"broker\":\"10.0.0.3:1883\","
            "\"state\":\"refused\",\"error\":\"Connection Refused: not authorised (code 5)\"}}");
}

// An output's LEDs are left out of an event exactly when each shows the last light over it, black
// where none lies: a over LEDs 0 and 1, b over LED 1, none over LED 2.
TEST(WebFormatTest, LedsAreLeftOutOnlyWhenTheyShowTheirLights) {
  // left is true when the event is expected to hold null in place of the LEDs.
  struct SCase {
    std::vector<uint8_t> leds;
    bool left;
  };
  // With a at 1, 2, 3 and b at 4, 5, 6, the LEDs should read 1, 2, 3, then 4, 5, 6 because b comes
  // later, then black. The false cases each break one part of this: LED 1 shows a instead of b,
  // LED 2 is not black, and LED 0 is off by one in a single channel.
  for (const SCase& c :
       {SCase{{1, 2, 3, 4, 5, 6, 0, 0, 0}, true},
        SCase{{1, 2, 3, 4, 5, 6}, true},  // the missing LED reads black
        SCase{{1, 2, 3, 1, 2, 3, 0, 0, 0}, false}, SCase{{1, 2, 3, 4, 5, 6, 0, 0, 1}, false},
        SCase{{1, 2, 4, 4, 5, 6, 0, 0, 0}, false}}) {
    SWebSnapshot s;
    s.layout =
        MakeWebLayout(0, ShareLights({{{"a", 0, 1, 0, 1}, 0, 0, 1}, {{"b", 0, 1, 0, 1}, 0, 1, 1}}),
                      {{"strip", "ddp", "127.0.0.1:4048", 3}});
    s.lights = {1, 2, 3, 4, 5, 6};
    s.outputs.resize(1);
    s.outputs[0].leds = c.leds;
    const std::string event = EventJson(s);
    EXPECT_EQ(event.find("\"outputs\":[{\"leds\":null,") != std::string::npos, c.left) << event;
  }
}

// The bytes come back whole from the base64 of an event, at every length a padding ends.
TEST(WebFormatTest, EventColoursDecodeToTheirBytes) {
  // The test decodes with its own table and loop, so an error in the encoder cannot cancel itself
  // out.
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Runs from no bytes at all up to 300, three for each light.
  for (size_t lights = 0; lights <= 100; lights++) {
    SWebSnapshot s;
    s.layout = MakeWebLayout(0, ShareLights(std::vector<SLightConfig>(lights)), {});
    // The cast wraps at 256. As 37 is odd, 256 bytes in a row are all different, and adding lights
    // shifts the start for each length, so a lost or swapped byte shows.
    for (size_t i = 0; i < 3 * lights; i++) s.lights.push_back(uint8_t(i * 37 + lights));
    const std::string event = EventJson(s);
    // 7 is the length of the key with its colon and the opening quote. Base64 has no quote among
    // its digits, so the next one ends the value.
    const size_t at = event.find("\"rgb\":\"") + 7;
    const std::string text = event.substr(at, event.find('"', at) - at);
    std::vector<uint8_t> decoded;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
      if (c == '=') break;
      // Older bits may fall off the top, since only the lowest held bits are still needed. For
      // "/w", 63 and then 48 give 4080 with 12 bits held; shifting by 4 yields the byte 255 and
      // leaves 4 bits for the next digit.
      bits = bits << 6 | uint32_t(digits.find(c));
      held += 6;
      if (held >= 8) {
        held -= 8;
        decoded.push_back(uint8_t(bits >> held));
      }
    }
    EXPECT_EQ(decoded, s.lights) << lights;
    EXPECT_EQ(text.size() % 4, 0u) << text;
  }
}

// Optional parts appear only when set: an empty output, light or walk is left out, and so is an
// LED of -1, because 0 is a real index. A pattern without a name is null as a whole.
TEST(WebFormatTest, PatternJson) {
  struct SCase {
    SWebPattern pattern;
    std::string json;
  } cases[] = {
      {{}, "null"},
      {{"sides", 120, "", -1, "", {}}, "{\"name\":\"sides\",\"left\":120}"},
      {{"walk", 3, "", -1, "", {17, 2}}, "{\"name\":\"walk\",\"left\":3,\"walk\":[17,2]}"},
      {{"led", 60, "wall", 5, "", {}},
       "{\"name\":\"led\",\"left\":60,\"output\":\"wall\",\"led\":5}"},
      {{"light", 1, "", -1, "rig-3", {}}, "{\"name\":\"light\",\"left\":1,\"light\":\"rig-3\"}"},
  };
  for (const SCase& c : cases) EXPECT_EQ(PatternJson(c.pattern), c.json);
}

TEST(WebFormatTest, JsonStringEscapes) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string("\n\t\x01\x1f\x7f", 5)),
            "\"\\u000a\\u0009\\u0001\\u001f\\u007f\"");
  // UTF-8 passes as it is.
  EXPECT_EQ(JsonString("\xc3\xa9"), "\"\xc3\xa9\"");
}

// HELP and TYPE stand once for each metric, with its samples for the outputs directly below, as
// the text format wants them grouped. An output's label comes from the layout and its value from
// the entry at the same index in outputs. States become 0 or 1: "unreachable" gives 0 and
// "sending" 1, and the refused broker counts as not connected. The argument 2 is the number of
// open streams, which the snapshot does not hold.
TEST(WebFormatTest, Metrics) {
  EXPECT_EQ(MetricsText(Fixture(), 2),
            "# HELP tiravaned_clients Light clients connected now.\n"
            "# TYPE tiravaned_clients gauge\n"
            "tiravaned_clients 2\n"
            "# HELP tiravaned_frames_received_total Colour frames received from light clients.\n"
            "# TYPE tiravaned_frames_received_total counter\n"
            "tiravaned_frames_received_total 902\n"
            "# HELP tiravaned_output_frames_total Frames that went out whole to each output.\n"
            "# TYPE tiravaned_output_frames_total counter\n"
            "tiravaned_output_frames_total{output=\"strip\"} 1200\n"
            "tiravaned_output_frames_total{output=\"a\\\"b\\\\c\"} 0\n"
            "# HELP tiravaned_output_errors_total Failures each output met: sends, connections, "
            "devices.\n"
            "# TYPE tiravaned_output_errors_total counter\n"
            "tiravaned_output_errors_total{output=\"strip\"} 3\n"
            "tiravaned_output_errors_total{output=\"a\\\"b\\\\c\"} 0\n"
            "# HELP tiravaned_output_sending 1 while the output reaches its device, 0 while it is "
            "unreachable or missing.\n"
            "# TYPE tiravaned_output_sending gauge\n"
            "tiravaned_output_sending{output=\"strip\"} 0\n"
            "tiravaned_output_sending{output=\"a\\\"b\\\\c\"} 1\n"
            "# HELP tiravaned_power 1 while the lights are on, 0 while they are off.\n"
            "# TYPE tiravaned_power gauge\n"
            "tiravaned_power 0\n"
            "# HELP tiravaned_brightness The master brightness, a factor 0 to 1 on every output's "
            "own.\n"
            "# TYPE tiravaned_brightness gauge\n"
            "tiravaned_brightness 0.4\n"
            "# HELP tiravaned_mqtt_connected 1 while the daemon is connected to its MQTT broker, "
            "0 while it is not.\n"
            "# TYPE tiravaned_mqtt_connected gauge\n"
            "tiravaned_mqtt_connected 0\n"
            "# HELP tiravaned_web_streams Live event streams of the web view open now.\n"
            "# TYPE tiravaned_web_streams gauge\n"
            "tiravaned_web_streams 2\n");
  // Without an [mqtt] section there is no broker to be connected to.
  EXPECT_EQ(MetricsText(SWebSnapshot(), 0).find("tiravaned_mqtt"), std::string::npos);
}

}  // namespace
