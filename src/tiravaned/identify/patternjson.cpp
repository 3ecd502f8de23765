#include "identify/patternjson.h"

#include <cmath>
#include <nlohmann/json.hpp>

bool ParsePatternRequest(std::string_view text, SPatternRequest& request, std::string& error) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    error = "not JSON (at byte " + std::to_string(e.byte) + ")";
    return false;
  }
  if (!value.is_object()) {
    error = "a JSON object expected, such as {\"pattern\":\"walk\"}";
    return false;
  }
  request = SPatternRequest();
  // A pattern that is no string is no pattern's name: ResolvePattern names the field.
  if (value.contains("pattern") && value["pattern"].is_string())
    request.pattern = value["pattern"].get<std::string>();
  if (value.contains("output")) {
    if (!value["output"].is_string()) {
      error = "output: the name of an output";
      return false;
    }
    request.output = value["output"].get<std::string>();
  }
  if (value.contains("light")) {
    if (!value["light"].is_string()) {
      error = "light: the name of a light";
      return false;
    }
    request.light = value["light"].get<std::string>();
  }
  if (value.contains("led"))
    request.led = value["led"].is_number() ? value["led"].get<double>() : std::nan("");
  return true;
}
