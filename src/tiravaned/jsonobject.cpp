#include "jsonobject.h"

bool ParseJsonObject(std::string_view text, const char* example, nlohmann::ordered_json& object,
                     std::string& error) {
  try {
    object = nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::ordered_json::parse_error& e) {
    error = "not JSON (at byte " + std::to_string(e.byte) + ")";
    return false;
  } catch (const nlohmann::ordered_json::exception&) {
    // A number too large for a double is no parse error to the library, but as bad.
    error = "not JSON (a number beyond range)";
    return false;
  }
  if (object.is_object()) return true;
  error = std::string("a JSON object expected, such as ") + example;
  return false;
}
