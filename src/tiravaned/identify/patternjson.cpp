/*
 * Converts pattern requests and replies between structs and JSON text. PatternRequestJson writes
 * the form that ParsePatternRequest reads back, and ParsePatternReply takes the pattern's name or
 * the error out of the answer. The parsers look at form and types alone, and bad JSON reaches the
 * caller as false with a text in error, not as an exception.
 */
#include "identify/patternjson.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "jsonobject.h"

std::string PatternRequestJson(const SPatternRequest& request) {
  // The inner pair begins with a string, so the library builds an object and not an array. The
  // pattern is written even when it is empty.
  nlohmann::ordered_json object = {{"pattern", request.pattern}};
  if (request.output) object["output"] = *request.output;
  // The bound of 1e15 keeps the cast within long long. NaN equals nothing, so it stays a double,
  // is dumped as null and is read back as NaN by ParsePatternRequest.
  if (request.led) {
    // A whole number as such: 5 rather than 5.0.
    if (*request.led == std::floor(*request.led) && std::fabs(*request.led) < 1e15)
      object["led"] = static_cast<long long>(*request.led);
    else
      object["led"] = *request.led;
  }
  if (request.light) object["light"] = *request.light;
  // Names from a command line may be any bytes: what is no UTF-8 becomes U+FFFD.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ParsePatternReply(std::string_view text, std::string& pattern, std::string& error) {
  // With exceptions off, bad JSON gives a discarded value, which is no object either, so the one
  // test below covers both.
  const nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_object()) {
    error = "the reply is no JSON object";
    return false;
  }
  if (value.contains("error") && value["error"].is_string()) {
    error = value["error"].get<std::string>();
    return false;
  }
  if (!value.contains("pattern") || !value["pattern"].is_string()) {
    error = "no pattern in the reply";
    return false;
  }
  pattern = value["pattern"].get<std::string>();
  return true;
}

bool ParsePatternRequest(std::string_view text, SPatternRequest& request, std::string& error) {
  nlohmann::ordered_json value;
  if (!ParseJsonObject(text, "{\"pattern\":\"walk\"}", value, error)) return false;
  // Clears what an earlier request left in the optional fields. A failure after this point leaves
  // request partly filled.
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
  if (value.contains("led")) {
    // A led of the wrong type does not fail here: "5" in quotes becomes NaN, which keeps a given
    // but unusable led apart from an absent one.
    const bool number = value["led"].is_number() && std::isfinite(value["led"].get<double>());
    request.led = number ? value["led"].get<double>() : std::nan("");
  }
  return true;
}
