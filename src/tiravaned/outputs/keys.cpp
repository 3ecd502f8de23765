/*
 * Reads single values from an output's own keys, for the Create functions of the types. A refused
 * value goes through Fail, which fills error and errorline, and the caller's variable keeps what
 * it held. A missing optional key is a success that leaves the caller's default in place; a
 * missing required one is blamed on the section header, having no line of its own.
 */
#include "outputs/keys.h"

#include <cmath>
#include <cstdlib>

namespace {

bool Fail(const std::string& text, int line, std::string& error, int& errorline) {
  error = text;
  errorline = line;
  return false;
}

}  // namespace

bool ReadRequiredKey(const SOutputSetup& setup, const std::string& key, std::string& value,
                     std::string& error, int& errorline) {
  auto it = setup.keys.find(key);
  if (it == setup.keys.end())
    return Fail("[output " + setup.name + "] needs " + key, setup.line, error, errorline);
  if (it->second.value.empty())
    return Fail(key + " must not be empty", it->second.line, error, errorline);
  value = it->second.value;
  return true;
}

bool ReadIntKey(const SOutputSetup& setup, const std::string& key, int min, int max, int& value,
                std::string& error, int& errorline) {
  auto it = setup.keys.find(key);
  if (it == setup.keys.end()) return true;
  const std::string& text = it->second.value;
  // Nine digits at most keep atoi within int: 999999999 is below 2147483647. Signs and spaces are
  // refused.
  bool digits = !text.empty() && text.size() <= 9 &&
                text.find_first_not_of("0123456789") == std::string::npos;
  int number = digits ? std::atoi(text.c_str()) : -1;
  if (!digits || number < min || number > max)
    return Fail(
        key + " must be a whole number " + std::to_string(min) + " to " + std::to_string(max),
        it->second.line, error, errorline);
  value = number;
  return true;
}

bool ReadSecondsKey(const SOutputSetup& setup, const std::string& key, int min, int max,
                    int64_t& valueus, std::string& error, int& errorline) {
  auto it = setup.keys.find(key);
  if (it == setup.keys.end()) return true;
  const std::string& text = it->second.value;
  size_t points = 0, digits = 0;
  for (char c : text) {
    if (c == '.')
      points++;
    else if (c >= '0' && c <= '9')
      digits++;
  }
  // Lets through "2", "2." and ".5", but not ".", "-1" or "1e3"; strtod alone would also accept
  // signs, exponents, "inf" and "nan".
  bool plain = digits > 0 && points <= 1 && digits + points == text.size() && text.size() <= 32;
  double seconds = plain ? std::strtod(text.c_str(), nullptr) : -1.0;
  if (!plain || seconds < min || seconds > max)
    return Fail(key + " must be seconds " + std::to_string(min) + " to " + std::to_string(max),
                it->second.line, error, errorline);
  // Rounds to the nearest microsecond, where a cast would cut off: "0.25" gives 250000.
  valueus = std::llround(seconds * 1e6);
  return true;
}
