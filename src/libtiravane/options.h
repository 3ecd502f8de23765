// The per-light options of the library and their strict text parsing. Option texts come from
// users ("name value"); nothing in them may reach the wire, and a bad one is refused as a whole.
#ifndef LIBTIRAVANE_OPTIONS_H
#define LIBTIRAVANE_OPTIONS_H

#include <string>

struct LightOptions {
  double gamma = 1.0;       // out = in ^ gamma, per channel
  double saturation = 1.0;  // factor on the HSV saturation
  double value = 1.0;       // factor on the HSV value (brightness gain)
  int threshold = 0;        // a mean whose brightest channel is below this shows black
  int smoothing = 0;        // time constant in milliseconds; 0 is off
  bool use = true;          // false: the light stays black
  double blackborder = 0;   // 0 off; else a sample is black at or below this times 255
};

// The number of options and the one-line description of option i (null when out of range).
int OptionCount();
const char* OptionDescription(int i);

// Parses "name value" into *name and the value into a scratch copy of *options; on success the
// copy replaces *options and the result is true, else *error says why and *options is untouched.
bool ParseOption(const std::string& text, LightOptions* options, std::string* error);

// The value of the named option as text (as ParseOption accepts it); false for unknown names.
bool FormatOption(const std::string& name, const LightOptions& options, std::string* value,
                  std::string* error);

#endif
