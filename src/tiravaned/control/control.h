// The daemon's control state: whether the lights are on, a master brightness, and what they show
// (the clients' capture, or one lamp colour), as a plain value; and a change of it, in which every
// field is optional. The event loop owns the state (CControlState); every other part reads copies
// and asks for changes.
#ifndef TIRAVANED_CONTROL_CONTROL_H
#define TIRAVANED_CONTROL_CONTROL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class ControlMode { Capture, Colour };

struct SColour {
  uint8_t r = 255, g = 255, b = 255;
  bool operator==(const SColour& other) const {
    return r == other.r && g == other.g && b == other.b;
  }
  bool operator!=(const SColour& other) const { return !(*this == other); }
};

struct SControl {
  bool on = true;
  double brightness = 1.0;  // a factor 0 to 1 on top of each output's own brightness
  ControlMode mode = ControlMode::Capture;
  SColour colour;  // what every light shows in ControlMode::Colour
  bool operator==(const SControl& other) const {
    return on == other.on && brightness == other.brightness && mode == other.mode &&
           colour == other.colour;
  }
  bool operator!=(const SControl& other) const { return !(*this == other); }
};

// What one request changes; the fields it leaves empty stay as they are.
struct SControlChange {
  std::optional<bool> on;
  std::optional<double> brightness;
  std::optional<ControlMode> mode;
  std::optional<SColour> colour;
};

// control with change applied.
SControl Applied(const SControl& control, const SControlChange& change);

const char* ControlModeName(ControlMode mode);
// "#rrggbb", lower case.
std::string ColourText(const SColour& colour);
// "#rrggbb" or "rrggbb", either case; colour is written only on success.
bool ParseColourText(std::string_view text, SColour& colour);
// One line for a human: "on, brightness 40%, capture", "off, brightness 100%, lamp #ff8800".
std::string ControlSummary(const SControl& control);

#endif
