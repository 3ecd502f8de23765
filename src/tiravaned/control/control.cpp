/*
 * Plain value helpers for the control state: a change is merged into a copy of the state, colours
 * go to and from hex text, and the state becomes one readable line. Nothing here keeps state.
 */
#include "control/control.h"

#include <cmath>
#include <cstdio>

SControl Applied(const SControl& control, const SControlChange& change) {
  SControl result = control;
  if (change.on) result.on = *change.on;
  if (change.brightness) result.brightness = *change.brightness;
  if (change.mode) result.mode = *change.mode;
  if (change.colour) result.colour = *change.colour;
  return result;
}

const char* ControlModeName(ControlMode mode) {
  return mode == ControlMode::Colour ? "colour" : "capture";
}

std::string ColourText(const SColour& colour) {
  char text[8];
  // Exactly fills the buffer: '#', six digits and the terminating zero make 8. 255, 136, 0 gives
  // "#ff8800".
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseColourText(std::string_view text, SColour& colour) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return false;
  uint8_t channels[3];
  for (int c = 0; c < 3; c++) {
    const int high = HexDigit(text[2 * c]), low = HexDigit(text[2 * c + 1]);
    if (high < 0 || low < 0) return false;
    // Two digits make one channel: "88" is 8 * 16 + 8 = 136. colour is assigned only after all
    // three pairs have passed.
    channels[c] = static_cast<uint8_t>(high * 16 + low);
  }
  colour = {channels[0], channels[1], channels[2]};
  return true;
}

std::string ControlSummary(const SControl& control) {
  std::string text = control.on ? "on" : "off";
  // Rounded, since 0.29 * 100 comes out just below 29 and truncation would show 28%.
  text += ", brightness " + std::to_string(std::lround(control.brightness * 100)) + "%, ";
  text += control.mode == ControlMode::Colour ? "lamp " + ColourText(control.colour) : "capture";
  return text;
}
