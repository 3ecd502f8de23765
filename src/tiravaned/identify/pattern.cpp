/*
 * Turns a request for an identify pattern into LED colours. ResolvePattern checks the request
 * against the scene and replaces names by indices, so its result belongs to that scene.
 * PatternFrame then starts from black for every output and paints the pattern on it, with Put as
 * the one place that writes an LED. No state is kept between calls: the moving patterns get their
 * position from the elapsed time alone, divided by the same step lengths that PatternNextChangeUs
 * uses to say when to draw again.
 */
#include "identify/pattern.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct SColour {
  uint8_t r, g, b;
};

constexpr SColour kWhite{255, 255, 255};
// The frame's sides in LayoutSide order (a grid's rows take them in turn): red along the top,
// green down the right, blue along the bottom, yellow up the left.
constexpr SColour kSideColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
constexpr SColour kChannelColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, kWhite};
// The dimmest LED of a side, as a fraction of its colour: the side brightens from it to the full
// colour in the strip's direction.
constexpr double kDimmest = 0.15;

// An LED outside the strip is ignored, which lets callers pass -1 or a range that runs past the
// end. level must be from 0 to 1 for the result to fit a byte: 255 at 0.15 is 38.25, stored as 38.
void Put(std::vector<uint8_t>& leds, int led, SColour c, double level = 1.0) {
  if (led < 0 || size_t(led) * 3 + 2 >= leds.size()) return;
  const size_t at = size_t(led) * 3;
  leds[at] = uint8_t(std::lround(c.r * level));
  leds[at + 1] = uint8_t(std::lround(c.g * level));
  leds[at + 2] = uint8_t(std::lround(c.b * level));
}

// An output without LEDs still gets its empty entry, so that indices into the frame match those of
// scene.outputs.
std::vector<std::vector<uint8_t>> Black(const SPatternScene& scene) {
  std::vector<std::vector<uint8_t>> frame;
  for (const SPatternScene::SOutput& output : scene.outputs)
    frame.emplace_back(size_t(output.leds) * 3, 0);
  return frame;
}

void Sides(const SPatternScene& scene, std::vector<std::vector<uint8_t>>& frame) {
  for (const SPatternScene::SStrip& strip : scene.strips) {
    std::vector<uint8_t>& leds = frame[strip.output];
    const int n = static_cast<int>(strip.sides.size());
    // Each run of LEDs on one side brightens along the strip.
    for (int start = 0; start < n;) {
      // end is the last LED of the run, itself included; neighbours with the same part number form
      // one run.
      int end = start;
      while (end + 1 < n && strip.sides[end + 1] == strip.sides[start]) end++;
      // Part numbers from 4 on start the colours over: part 5 is green, like part 1.
      const SColour colour = kSideColours[strip.sides[start] % 4];
      for (int i = start; i <= end; i++) {
        // A run of one LED gets the full colour, as end - start would divide by 0. Five LEDs get
        // 0.15, 0.3625, 0.575, 0.7875 and 1.
        const double level =
            end == start ? 1.0 : kDimmest + (1.0 - kDimmest) * (i - start) / (end - start);
        Put(leds, strip.first + i, colour, level);
      }
      start = end + 1;
    }
    // Has to come after the runs, since it replaces the dimmest LED of the first one.
    if (n > 0) Put(leds, strip.first, kWhite);
  }
}

}  // namespace

// ResolvePattern compares requests with these names, so changing one also changes what a request
// must say.
const char* PatternName(PatternKind kind) {
  switch (kind) {
    case PatternKind::Walk:
      return "walk";
    case PatternKind::Led:
      return "led";
    case PatternKind::Light:
      return "light";
    case PatternKind::Channels:
      return "channels";
    case PatternKind::Sides:
      break;
  }
  return "sides";
}

// pattern is written only on success: on false it keeps what it held, and error says why. The
// pattern is built in chosen until every check has passed.
bool ResolvePattern(const SPatternScene& scene, const SPatternRequest& request,
                    std::optional<SPattern>& pattern, std::string& error) {
  static const PatternKind kinds[] = {PatternKind::Sides, PatternKind::Walk, PatternKind::Led,
                                      PatternKind::Light, PatternKind::Channels};
  if (request.pattern == "off") {
    pattern.reset();
    return true;
  }
  SPattern chosen;
  bool known = false;
  for (PatternKind kind : kinds) {
    if (request.pattern == PatternName(kind)) {
      chosen.kind = kind;
      known = true;
    }
  }
  if (!known) {
    error = "pattern: one of sides, walk, led, light, channels or off";
    return false;
  }
  if (chosen.kind == PatternKind::Led) {
    if (!request.output) {
      error = "output: the output whose LED to light";
      return false;
    }
    size_t o = 0;
    while (o < scene.outputs.size() && scene.outputs[o].name != *request.output) o++;
    if (o == scene.outputs.size()) {
      error = "output: no output named " + *request.output;
      return false;
    }
    const int last = scene.outputs[o].leds - 1;
    // A missing led becomes NaN and so fails the same test as one that is not a number.
    const double led = request.led.value_or(std::nan(""));
    // Written as a negated "in range" because every comparison with NaN is false. 5.5 fails on
    // floor, and an output with 0 LEDs has last at -1, so no number passes.
    if (!(led >= 0 && led <= last && led == std::floor(led))) {
      error = "led: a whole number from 0 to " + std::to_string(last) + ", an LED of output " +
              scene.outputs[o].name;
      return false;
    }
    chosen.output = o;
    chosen.led = static_cast<int>(led);
  }
  if (chosen.kind == PatternKind::Light) {
    if (!request.light) {
      error = "light: the light whose LEDs to light";
      return false;
    }
    const std::vector<SLightConfig>& lights = *scene.lights;
    size_t l = 0;
    while (l < lights.size() && lights[l].name != *request.light) l++;
    if (l == lights.size()) {
      error = "light: no light named " + *request.light;
      return false;
    }
    chosen.light = l;
  }
  pattern = chosen;
  return true;
}

std::vector<std::vector<uint8_t>> PatternFrame(const SPatternScene& scene, const SPattern& pattern,
                                               int64_t elapsedus) {
  std::vector<std::vector<uint8_t>> frame = Black(scene);
  switch (pattern.kind) {
    case PatternKind::Sides:
      Sides(scene, frame);
      break;
    case PatternKind::Walk:
      for (size_t o = 0; o < frame.size(); o++)
        Put(frame[o], PatternWalkLed(scene, pattern, o, elapsedus), kWhite);
      break;
    case PatternKind::Led:
      if (pattern.output < frame.size()) Put(frame[pattern.output], pattern.led, kWhite);
      break;
    case PatternKind::Light:
      if (pattern.light < scene.lights->size()) {
        const SLightConfig& light = (*scene.lights)[pattern.light];
        for (int led = light.first; led <= light.last; led++) Put(frame[light.output], led, kWhite);
      }
      break;
    case PatternKind::Channels: {
      // At 2500000 the step is 2, blue; at 4000000 it is 4, which wraps to red.
      const SColour colour = kChannelColours[(elapsedus / kChannelStepUs) % 4];
      for (std::vector<uint8_t>& leds : frame)
        for (int led = 0; led < static_cast<int>(leds.size() / 3); led++) Put(leds, led, colour);
      break;
    }
  }
  return frame;
}

int64_t PatternNextChangeUs(const SPattern& pattern, int64_t elapsedus) {
  int64_t step = 0;
  if (pattern.kind == PatternKind::Walk) step = kWalkStepUs;
  if (pattern.kind == PatternKind::Channels) step = kChannelStepUs;
  // Still patterns leave here, before the division by step.
  if (step == 0) return std::numeric_limits<int64_t>::max();
  // The next multiple of step strictly after elapsedus: for walk, 600000 gives 750000, and exactly
  // 250000 gives 500000, so a caller waiting for it always moves on.
  return (std::max<int64_t>(elapsedus, 0) / step + 1) * step;
}

int PatternWalkLed(const SPatternScene& scene, const SPattern& pattern, size_t output,
                   int64_t elapsedus) {
  // The check for LEDs also keeps the remainder below from dividing by 0.
  if (pattern.kind != PatternKind::Walk || output >= scene.outputs.size() ||
      scene.outputs[output].leds <= 0)
    return -1;
  // Each output wraps at its own length: at 2600000 the step is 10, which is LED 0 of 10 LEDs but
  // LED 10 of 60.
  return static_cast<int>((std::max<int64_t>(elapsedus, 0) / kWalkStepUs) %
                          scene.outputs[output].leds);
}
