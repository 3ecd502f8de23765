// The daemon's lights: each one's name and screen region as clients learn them, and where its
// LEDs are. A config's lights are made once, by the parser, and never change after: the parts
// that need them (the clients' lights reply, the frame path, the identify patterns, the web view)
// share that one copy, since an LED wall has tens of thousands of them.
#ifndef TIRAVANED_CONFIG_LIGHTS_H
#define TIRAVANED_CONFIG_LIGHTS_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "light.h"

struct SLightConfig : Light {
  size_t output = 0;  // index into SConfig::outputs
  int first = 0;      // LED indices, inclusive
  int last = 0;
};

// Never null: no lights is an empty vector.
using SharedLights = std::shared_ptr<const std::vector<SLightConfig>>;

inline SharedLights ShareLights(std::vector<SLightConfig> lights) {
  return std::make_shared<const std::vector<SLightConfig>>(std::move(lights));
}

#endif
