/*
 * Looks up single keys of an output's section, checks them and turns them into values. Errors
 * carry a line for the user: the key's own, or the section's when a required key is absent.
 */
#include "outputs/sectionkeys.h"

#include <cmath>

#include "numbers.h"

namespace {

// Returns false so that a reader can set the error and leave in one statement.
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
  // Both bounds go to the parser and into the message, so the two agree.
  if (!ParseInt(it->second.value, min, max, value))
    return Fail(
        key + " must be a whole number " + std::to_string(min) + " to " + std::to_string(max),
        it->second.line, error, errorline);
  return true;
}

bool ReadSecondsKey(const SOutputSetup& setup, const std::string& key, int min, int max,
                    int64_t& valueus, std::string& error, int& errorline) {
  auto it = setup.keys.find(key);
  if (it == setup.keys.end()) return true;
  double seconds = 0.0;
  if (ParseDecimal(it->second.value, min, max, seconds) != NumberResult::Ok)
    return Fail(key + " must be seconds " + std::to_string(min) + " to " + std::to_string(max),
                it->second.line, error, errorline);
  // 1.5 becomes 1500000; rounding keeps a product a hair below a whole number from losing a
  // microsecond.
  valueus = std::llround(seconds * 1e6);
  return true;
}
