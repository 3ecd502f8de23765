/*
 * Turns option texts into fields of LightOptions and back, driven by one table. Each row of
 * kOptions gives an option's name, type, bounds, description and a pointer to the member that
 * holds it. ParseOption and FormatOption both look the row up by name, switch on its type and
 * reach the field through the pointer for that type, so a new option of an existing type needs a
 * field and a row but no new code here. Nothing is kept between calls.
 */
#include "options.h"

#include "numbers.h"
#include "quote.h"
#include "textutils.h"

namespace {

enum class Type { kFloat, kInt, kBool };

struct OptionInfo {
  const char* name;
  Type type;
  double min;
  double max;
  const char* description;
  // Exactly one of the three is set in each row, the one that matches type; the others are null
  // and must not be followed. A row whose type and pointer disagree would compile and then go
  // through a null member pointer.
  double LightOptions::*floatfield;
  int LightOptions::*intfield;
  bool LightOptions::*boolfield;
};

// Descriptions: name, type, range, default, meaning, on one line each.
const OptionInfo kOptions[] = {
    {"gamma", Type::kFloat, 0.1, 10.0,
     "gamma       float 0.1 to 10, default 1: exponent on each channel, out = in^gamma "
     "(2.2 turns video colours into linear light)",
     &LightOptions::gamma, nullptr, nullptr},
    {"saturation", Type::kFloat, 0.0, 20.0,
     "saturation  float 0 to 20, default 1: factor on the colour saturation around its "
     "lightness, 0 is the grey of that lightness",
     &LightOptions::saturation, nullptr, nullptr},
    {"value", Type::kFloat, 0.0, 20.0,
     "value       float 0 to 20, default 1: brightness gain, factor on the colour value",
     &LightOptions::value, nullptr, nullptr},
    {"threshold", Type::kInt, 0, 255,
     "threshold   int 0 to 255, default 0: a light whose screen region is darker than this "
     "(brightest channel of the mean) goes dark",
     nullptr, &LightOptions::threshold, nullptr},
    {"smoothing", Type::kInt, 0, 60000,
     "smoothing   int 0 to 60000, default 0: time constant of the fade to a new colour in "
     "milliseconds, 0 is off",
     nullptr, &LightOptions::smoothing, nullptr},
    {"use", Type::kBool, 0, 1,
     "use         on or off (also 1/0, yes/no, true/false), default on: off keeps the light dark",
     nullptr, nullptr, &LightOptions::use},
    {"blackborder", Type::kFloat, 0.0, 1.0,
     "blackborder float 0 to 1, default 0: edge rows and columns at or below this times 255 are "
     "black bars of a letterboxed or pillarboxed picture, which the light leaves out; 0 is off",
     &LightOptions::blackborder, nullptr, nullptr},
};
constexpr int kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

const OptionInfo* Find(const std::string& name) {
  for (const OptionInfo& info : kOptions) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

std::string Range(const OptionInfo& info) {
  return FormatShortest(info.min) + " to " + FormatShortest(info.max);
}

}  // namespace

int OptionCount() { return kOptionCount; }

const char* OptionDescription(int i) {
  if (i < 0 || i >= kOptionCount) return nullptr;
  return kOptions[i].description;
}

bool ParseOption(const std::string& text, LightOptions* options, std::string* error) {
  // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up do not compare as negative
  // and fall below 0x20. Tabs and line ends are refused here, which leaves the space as the one
  // separator to look for below.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      *error = "option " + Quoted(text) + " holds a control character";
      return false;
    }
  }
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    *error = "option " + Quoted(text) + " has no value, syntax is \"name value\"";
    return false;
  }
  const std::string name = text.substr(0, blank);
  const std::string value = text.substr(blank + 1);
  const OptionInfo* info = Find(name);
  if (!info) {
    *error = "unknown option " + Quoted(name);
    return false;
  }
  // Only the first space separates name and value, so "gamma  2" with two spaces leaves " 2" and
  // is refused, as is a trailing space after the value; "gamma " leaves an empty value.
  if (value.empty() || value.find(' ') != std::string::npos) {
    *error = "option " + Quoted(text) + " needs one value, syntax is \"name value\"";
    return false;
  }

  LightOptions scratch = *options;
  switch (info->type) {
    case Type::kFloat: {
      double v = 0;
      const NumberResult result = ParseDecimal(value, info->min, info->max, v, true);
      if (result == NumberResult::Malformed) {
        *error = "invalid value " + Quoted(value) + " for option " + name + ", expected a number";
        return false;
      }
      if (result == NumberResult::OutOfRange) {
        *error =
            "value " + Quoted(value) + " for option " + name + " is out of range " + Range(*info);
        return false;
      }
      scratch.*(info->floatfield) = v;
      break;
    }
    case Type::kInt: {
      long long v = 0;
      // The table keeps its bounds as doubles for all types; those of the integer rows are whole
      // numbers, so the casts are exact, and the largest, 60000, lets the result fit an int below.
      const NumberResult result = ParseInteger(value, static_cast<long long>(info->min),
                                               static_cast<long long>(info->max), v);
      if (result == NumberResult::Malformed) {
        *error = "invalid value " + Quoted(value) + " for option " + name + ", expected an integer";
        return false;
      }
      if (result == NumberResult::OutOfRange) {
        *error =
            "value " + Quoted(value) + " for option " + name + " is out of range " + Range(*info);
        return false;
      }
      scratch.*(info->intfield) = static_cast<int>(v);
      break;
    }
    case Type::kBool: {
      bool v = false;
      if (!ParseBoolWord(value, v)) {
        *error = "invalid value " + Quoted(value) + " for option " + name + ", expected on or off";
        return false;
      }
      scratch.*(info->boolfield) = v;
      break;
    }
  }
  *options = scratch;
  return true;
}

// Leaves *value untouched when the name is unknown. A bool comes out as on or off whichever
// accepted word set it, so the text read back can differ from the text given: "use yes" reads back
// as "on".
bool FormatOption(const std::string& name, const LightOptions& options, std::string* value,
                  std::string* error) {
  const OptionInfo* info = Find(name);
  if (!info) {
    *error = "unknown option " + Quoted(name);
    return false;
  }
  switch (info->type) {
    case Type::kFloat:
      *value = FormatShortest(options.*(info->floatfield));
      break;
    case Type::kInt:
      *value = std::to_string(options.*(info->intfield));
      break;
    case Type::kBool:
      *value = options.*(info->boolfield) ? "on" : "off";
      break;
  }
  return true;
}
