/*
 * Turns the control state and its changes into JSON objects and reads them back. Writing goes
 * through ChangeObject, a full state being a change with every field set, so state, change and
 * file share one spelling. Reading goes through ReadField, one field at a time into a local
 * SControlChange, and the caller's value is assigned only when the whole text has passed. The
 * parsers differ in which fields they demand and which unknown ones they tolerate.
 */
#include "control/controljson.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "jsonobject.h"

// Ordered, so that the fields come out in the order written here.
using json = nlohmann::ordered_json;

namespace {

const char kPowerRule[] = "power: \"on\" or \"off\"";
const char kBrightnessRule[] = "brightness: a number from 0 to 1";
const char kModeRule[] = "mode: \"capture\" or \"colour\"";
const char kColourRule[] = "colour: \"#rrggbb\" or [r, g, b], each 0 to 255";
// What a refusal of a text that is no object shows, for the API's objects and the file alike.
const char kObjectExample[] = "{\"power\":\"off\"}";

// Only the fields that are set are written, so an empty change gives {}. Brightness 1.0 comes out
// as 1, while 0.4 stays a fraction.
json ChangeObject(const SControlChange& change) {
  json object = json::object();
  if (change.on) object["power"] = *change.on ? "on" : "off";
  // Whole numbers as such: 1 rather than 1.0.
  if (change.brightness && *change.brightness == std::floor(*change.brightness))
    object["brightness"] = static_cast<int>(*change.brightness);
  else if (change.brightness)
    object["brightness"] = *change.brightness;
  if (change.mode) object["mode"] = ControlModeName(*change.mode);
  if (change.colour) object["colour"] = ColourText(*change.colour);
  return object;
}

json ControlObject(const SControl& control) {
  // The braces fill SControlChange by position, so this order must match the order in which its
  // fields are declared.
  return ChangeObject({control.on, control.brightness, control.mode, control.colour});
}

bool ReadColour(const json& value, SColour& colour) {
  if (value.is_string()) return ParseColourText(value.get_ref<const std::string&>(), colour);
  if (!value.is_array() || value.size() != 3) return false;
  uint8_t channels[3];
  for (size_t c = 0; c < 3; c++) {
    const json& channel = value[c];
    // Refuses fractions, 255.0 included, as well as strings and booleans.
    if (!channel.is_number_integer()) return false;
    const long long v = channel.get<long long>();
    // Checked before the narrowing to uint8_t, which would turn 256 into 0 and -1 into 255.
    if (v < 0 || v > 255) return false;
    channels[c] = static_cast<uint8_t>(v);
  }
  colour = {channels[0], channels[1], channels[2]};
  return true;
}

// One field of a change into change; false with the field's rule in error.
bool ReadField(const std::string& name, const json& value, SControlChange& change,
               std::string& error) {
  if (name == "power") {
    // A value of another type, such as true or 1, compares unequal to both words and so ends at
    // the rule below.
    if (value == "on" || value == "off") {
      change.on = value == "on";
      return true;
    }
    error = kPowerRule;
    return false;
  }
  if (name == "brightness") {
    // The type test must come first: get<double> throws on a value such as a string. Both ends of
    // the range are allowed.
    if (value.is_number() && value.get<double>() >= 0.0 && value.get<double>() <= 1.0) {
      change.brightness = value.get<double>();
      return true;
    }
    error = kBrightnessRule;
    return false;
  }
  if (name == "mode") {
    if (value == "capture" || value == "colour") {
      change.mode = value == "colour" ? ControlMode::Colour : ControlMode::Capture;
      return true;
    }
    error = kModeRule;
    return false;
  }
  if (name == "colour") {
    SColour colour;
    if (ReadColour(value, colour)) {
      change.colour = colour;
      return true;
    }
    error = kColourRule;
    return false;
  }
  error = name + ": not a field; the fields are power, brightness, mode and colour";
  return false;
}

}  // namespace

std::string ControlJson(const SControl& control) { return ControlObject(control).dump(); }

std::string ChangeJson(const SControlChange& change) { return ChangeObject(change).dump(); }

bool ParseControlChange(std::string_view text, SControlChange& change, std::string& error) {
  json value;
  if (!ParseJsonObject(text, kObjectExample, value, error)) return false;
  // Fields gather here first. With {"power":"off","brightness":2} the power is read, the
  // brightness is refused, and change keeps its old power.
  SControlChange read;
  for (const auto& [name, field] : value.items())
    if (!ReadField(name, field, read, error)) return false;
  change = read;
  return true;
}

std::string ControlFileText(const SControl& control) {
  // The version first, for whoever reads the file by eye.
  return "{\"version\":" + std::to_string(kControlFileVersion) + "," +
         ControlJson(control).substr(1) + "\n";
}

bool ParseControlFile(std::string_view text, SControl& control, std::string& error) {
  json value;
  if (!ParseJsonObject(text, kObjectExample, value, error)) return false;
  // The version is judged before any other field, so a file of another format is reported as such
  // and not as having a bad field.
  const auto version = value.find("version");
  if (version == value.end() || !version->is_number_integer()) {
    error = "no version";
    return false;
  }
  if (*version != kControlFileVersion) {
    error = "of version " + version->dump() + ", not " + std::to_string(kControlFileVersion);
    return false;
  }
  SControlChange read;
  // ReadField knows no "version" and would refuse it as an unknown field, hence the exception.
  // Other unknown names still fail the file.
  for (const auto& [name, field] : value.items())
    if (name != "version" && !ReadField(name, field, read, error)) return false;
  if (!read.on || !read.brightness || !read.mode || !read.colour) {
    error = "a field is missing: it needs power, brightness, mode and colour";
    return false;
  }
  // All four fields are known to be set here, so none of SControl's defaults survives into the
  // result.
  control = Applied(SControl(), read);
  return true;
}

std::string ControlErrorJson(const std::string& text) {
  json object = json::object();
  object["ok"] = false;
  object["error"] = text;
  // The text may quote what a peer sent: never let it throw.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ParseControlReply(std::string_view text, SControl& control, std::string& error) {
  json value;
  if (!ParseJsonObject(text, kObjectExample, value, error)) return false;
  const auto said = value.find("error");
  // Looked for first, because a refusal made by ControlErrorJson carries no state fields and would
  // otherwise be reported as "no power in the reply".
  if (said != value.end()) {
    error = said->is_string() ? said->get<std::string>() : said->dump();
    return false;
  }
  SControlChange read;
  // Looks the fields up by name instead of walking the object, so extras such as the "ok" of a
  // reload's reply never reach ReadField, which would refuse them.
  for (const char* name : {"power", "brightness", "mode", "colour"}) {
    const auto field = value.find(name);
    if (field == value.end()) {
      error = std::string("no ") + name + " in the reply";
      return false;
    }
    if (!ReadField(name, *field, read, error)) return false;
  }
  control = Applied(SControl(), read);
  return true;
}
