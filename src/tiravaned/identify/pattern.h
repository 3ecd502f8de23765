// The identify patterns: pictures of the daemon's own that show which LED is which while a strip
// is set up. `sides` colours each side of each [layout] (its first LED white, each side brightening
// in the strip's direction), `walk` lights one LED at a time along each output, `led` one chosen
// LED, `light` one light's LEDs, `channels` every LED red, green, blue and white in turn.
//
// A pattern is a pure function of what was asked for and of the time since it started:
// PatternFrame gives every output's LED colours, PatternNextChangeUs when they change next.
// CPatternPlayer (patternplayer.h) runs one on the event loop with its time limit.
#ifndef TIRAVANED_IDENTIFY_PATTERN_H
#define TIRAVANED_IDENTIFY_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/lights.h"

enum class PatternKind { Sides, Walk, Led, Light, Channels };

// The pattern's name as requests and the view give it: "sides", "walk", "led", "light",
// "channels".
const char* PatternName(PatternKind kind);

// What the patterns know of the config (PatternScene in patternscene.h makes it).
struct SPatternScene {
  struct SOutput {
    std::string name;
    int leds = 0;
  };
  // A [layout]: its LEDs from first on, and per LED the part it belongs to (LayoutSides).
  struct SStrip {
    size_t output = 0;
    int first = 0;
    bool grid = false;
    std::vector<int> sides;
  };
  std::vector<SOutput> outputs;
  SharedLights lights = ShareLights({});  // the config's own
  std::vector<SStrip> strips;
};

struct SPattern {
  PatternKind kind = PatternKind::Sides;
  size_t output = 0;  // led: its output (index into the scene's outputs)
  int led = 0;        // led: the LED
  size_t light = 0;   // light: the light (index into the scene's lights)
};

// A request as it comes in: {"pattern":"led","output":"wall","led":5}. Fields a pattern does not
// use are left alone.
struct SPatternRequest {
  std::string pattern;  // "sides", "walk", "led", "light", "channels" or "off"
  std::optional<std::string> output;
  std::optional<double> led;  // NaN: given, but not a number
  std::optional<std::string> light;
};

// The pattern a request asks for, nullopt for "off"; false with error naming the field ("led: a
// whole number from 0 to 99") when the request asks for none that can be.
bool ResolvePattern(const SPatternScene& scene, const SPatternRequest& request,
                    std::optional<SPattern>& pattern, std::string& error);

// Per output of the scene, r, g, b per LED at elapsedus microseconds after the start.
std::vector<std::vector<uint8_t>> PatternFrame(const SPatternScene& scene, const SPattern& pattern,
                                               int64_t elapsedus);

// When, after the start, the frame next differs from the one at elapsedus, microseconds; INT64_MAX
// for a still pattern.
int64_t PatternNextChangeUs(const SPattern& pattern, int64_t elapsedus);

// walk: the LED it lights on the output at elapsedus; -1 for other patterns.
int PatternWalkLed(const SPatternScene& scene, const SPattern& pattern, size_t output,
                   int64_t elapsedus);

// How fast walk moves on and how long channels shows each colour, microseconds.
constexpr int64_t kWalkStepUs = 250000;
constexpr int64_t kChannelStepUs = 1000000;

#endif
