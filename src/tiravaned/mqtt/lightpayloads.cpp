/*
 * Writes and reads the JSON by which a light is shown and controlled over MQTT. LightStateJson
 * reports the current control, ParseLightCommand turns a command into a change, and DiscoveryJson
 * announces the topics and abilities. State and command share field names and scales, so ReadField
 * knows each field that LightStateJson writes. A command passes the size check, ParseJsonObject
 * and then ReadField for each field before the caller's change is touched.
 */
#include "mqtt/lightpayloads.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "jsonobject.h"

// Ordered, so that the fields come out in the order written here.
using json = nlohmann::ordered_json;

namespace {

// States, commands and the discovery's effect list share these names, so they cannot drift apart.
// The lamp is ControlMode::Colour.
const char kEffectCapture[] = "capture";
const char kEffectLamp[] = "lamp";

// Each rule is the error text for a refused value of its field, so it has to change together with
// the check in ReadByte, ReadColor or ReadField.
const char kStateRule[] = "state: \"ON\" or \"OFF\"";
const char kBrightnessRule[] = "brightness: a whole number from 0 to 255";
const char kColorRule[] = "color: {\"r\", \"g\", \"b\"}, each a whole number from 0 to 255";
const char kEffectRule[] = "effect: \"capture\" or \"lamp\"";
const char kColorModeRule[] = "color_mode: \"rgb\"";
const char kTransitionRule[] = "transition: seconds from 0";

// A whole number from 0 to 255.
bool ReadByte(const json& value, uint8_t& byte) {
  // Refuses 128.0 as well as "128": the library counts a number written with a fraction as a
  // float, even when it is whole.
  if (!value.is_number_integer()) return false;
  const long long v = value.get<long long>();
  if (v < 0 || v > 255) return false;
  byte = static_cast<uint8_t>(v);
  return true;
}

bool ReadColor(const json& value, SColour& colour) {
  // Exactly three fields, with r, g and b each found below, leaves no room for an unknown one. The
  // colour is written only once all three channels are good.
  if (!value.is_object() || value.size() != 3) return false;
  uint8_t channels[3];
  const char* const names[3] = {"r", "g", "b"};
  for (size_t c = 0; c < 3; c++) {
    const auto it = value.find(names[c]);
    if (it == value.end() || !ReadByte(*it, channels[c])) return false;
  }
  colour = {channels[0], channels[1], channels[2]};
  return true;
}

// A field name as a log line may show it: printable ASCII, at most 32 characters.
std::string FieldName(const std::string& name) {
  // Works byte by byte: a line break becomes one question mark, a two-byte UTF-8 character two. A
  // name of 40 bytes shows its first 32 and three dots.
  std::string shown;
  for (char c : name.substr(0, 32)) shown += c >= ' ' && c <= '~' ? c : '?';
  return name.size() > 32 ? shown + "..." : shown;
}

// One field of a command into change; false with the field's rule in error.
bool ReadField(const std::string& name, const json& value, SControlChange& change,
               std::string& error) {
  if (name == "state") {
    if (value == "ON" || value == "OFF") {
      change.on = value == "ON";
      return true;
    }
    error = kStateRule;
  } else if (name == "brightness") {
    uint8_t byte;
    if (ReadByte(value, byte)) {
      // Scales to 0 to 1: 51 becomes 0.2, which LightStateJson turns back into 51.
      change.brightness = byte / 255.0;
      return true;
    }
    error = kBrightnessRule;
  } else if (name == "color") {
    SColour colour;
    if (ReadColor(value, colour)) {
      change.colour = colour;
      return true;
    }
    error = kColorRule;
  } else if (name == "effect") {
    if (value == kEffectCapture || value == kEffectLamp) {
      change.mode = value == kEffectLamp ? ControlMode::Colour : ControlMode::Capture;
      return true;
    }
    error = kEffectRule;
  } else if (name == "color_mode") {
    // Accepted without effect, so that a command may repeat the color_mode of a state. A valid
    // transition is likewise checked and then dropped.
    if (value == "rgb") return true;
    error = kColorModeRule;
  } else if (name == "transition") {
    if (value.is_number() && value.get<double>() >= 0.0) return true;
    error = kTransitionRule;
  } else {
    error = "unknown field " + FieldName(name);
  }
  // Reached only by the branches that have set error.
  return false;
}

}  // namespace

std::string LightStateJson(const SControl& control) {
  json state = json::object();
  state["state"] = control.on ? "ON" : "OFF";
  // Rounds because the product may fall just short of the whole number, where a plain cast would
  // report one step too low.
  state["brightness"] = static_cast<int>(std::lround(control.brightness * 255.0));
  state["color_mode"] = "rgb";
  state["color"] = {{"r", control.colour.r}, {"g", control.colour.g}, {"b", control.colour.b}};
  state["effect"] = control.mode == ControlMode::Colour ? kEffectLamp : kEffectCapture;
  return state.dump();
}

bool ParseLightCommand(std::string_view text, SControlChange& change, std::string& error) {
  // Measured before the parse, so an oversized command costs no parsing.
  if (text.size() > kMaxCommandBytes) {
    error = "larger than " + std::to_string(kMaxCommandBytes) + " bytes";
    return false;
  }
  json value;
  if (!ParseJsonObject(text, "{\"state\":\"OFF\"}", value, error)) return false;
  // Collects the fields apart from change, so a bad field after good ones leaves the caller's
  // value as it was. An empty object passes and gives a change with nothing set.
  SControlChange read;
  for (const auto& [name, field] : value.items())
    if (!ReadField(name, field, read, error)) return false;
  // Picking a colour means to see it: the lamp, unless the command says otherwise.
  if (read.colour && !read.mode) read.mode = ControlMode::Colour;
  // The default mode was filled in after the loop, so a colour with effect "capture" stays in
  // capture whichever field comes first.
  change = read;
  return true;
}

std::string DiscoveryJson(const SMqttNames& names, const std::string& name,
                          const std::string& version) {
  json config = json::object();
  config["schema"] = "json";
  // The device's name is the entity's: the lights are the device's one feature.
  config["name"] = nullptr;
  config["unique_id"] = names.uniqueid;
  config["state_topic"] = names.state;
  config["command_topic"] = names.command;
  config["availability_topic"] = names.availability;
  // Whoever publishes on the availability topic has to send exactly these two words.
  config["payload_available"] = "online";
  config["payload_not_available"] = "offline";
  config["brightness"] = true;
  // Has to match the 255 by which ReadField divides and LightStateJson multiplies.
  config["brightness_scale"] = 255;
  config["supported_color_modes"] = {"rgb"};
  config["effect"] = true;
  config["effect_list"] = {kEffectCapture, kEffectLamp};
  // Pairs that each begin with a string become an object, while the braces around uniqueid make a
  // list of one.
  config["device"] = {{"identifiers", {names.uniqueid}},
                      {"name", name},
                      {"manufacturer", "tiravane"},
                      {"model", "tiravaned"},
                      {"sw_version", version}};
  config["origin"] = {{"name", "tiravaned"}, {"sw_version", version}};
  // The config's texts were checked to be UTF-8; replace is a second guard, never an exception.
  return config.dump(-1, ' ', false, json::error_handler_t::replace);
}
