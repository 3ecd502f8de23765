// The daemon's config parser over arbitrary file texts. A refused text gets one "FILE:LINE: text"
// line; an accepted one must hold only what the daemon and its clients can use: every light on
// an existing output's LEDs, with a region the library takes from the handshake. The accepted
// configs also go through the LED mapping and the readers of the output types' keys.
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "config/builtinconfig.h"
#include "config/config.h"
#include "framepath/ledmap.h"
#include "fuzzcheck.h"
#include "outputs/sectionkeys.h"
#include "replies.h"

namespace {

// The file's own bytes may be quoted in the text, but it stays one log line.
bool IsLine(const std::string& text) { return text.find('\n') == std::string::npos; }

// Names go into protocol lines as one word.
bool IsWord(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::string Shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

void CheckKeys(const SOutputConfig& output) {
  SOutputSetup setup;
  setup.name = output.name;
  setup.type = output.type.value;
  setup.leds = output.leds;
  setup.line = output.line;
  setup.keys = output.keys;
  for (const auto& key : output.keys) {
    std::string error, text;
    int errorline = 0, number = 0;
    int64_t us = 0;
    if (!ReadRequiredKey(setup, key.first, text, error, errorline)) FUZZ_CHECK(!error.empty());
    if (!ReadIntKey(setup, key.first, 0, 65535, number, error, errorline))
      FUZZ_CHECK(!error.empty() && errorline == key.second.line);
    else
      FUZZ_CHECK(number >= 0 && number <= 65535);
    if (!ReadSecondsKey(setup, key.first, 1, 254, us, error, errorline))
      FUZZ_CHECK(!error.empty() && errorline == key.second.line);
    else
      FUZZ_CHECK(us >= 1000000 && us <= 254000000);
  }
}

// False when the text is refused.
bool CheckText(const std::string& text) {
  SConfig config;
  std::string error;
  if (!ParseConfig(text, "fuzz.conf", config, error)) {
    FUZZ_CHECK(error.compare(0, 10, "fuzz.conf:") == 0);
    FUZZ_CHECK(IsLine(error));
    return false;
  }

  FUZZ_CHECK(config.daemon.listenport >= 0 && config.daemon.listenport <= 65535);
  FUZZ_CHECK(config.daemon.silence > 0.0 && config.daemon.silence <= 3600.0);
  FUZZ_CHECK(config.daemon.fade >= 0.0 && config.daemon.fade <= 3600.0);
  FUZZ_CHECK(config.daemon.clients >= 1 && config.daemon.clients <= 1024);
  FUZZ_CHECK(!config.outputs.empty() && !config.lights->empty());
  for (const SOutputConfig& output : config.outputs) {
    FUZZ_CHECK(IsWord(output.name));
    FUZZ_CHECK(output.leds >= 1 && output.leds <= 65536);
    FUZZ_CHECK(output.gamma >= 0.1 && output.gamma <= 10.0);
    FUZZ_CHECK(output.rate >= 0.0);
    CheckKeys(output);
  }

  std::vector<CLedMap> maps;
  for (const SOutputConfig& output : config.outputs)
    maps.emplace_back(output.leds, output.order, output.gamma);
  for (size_t l = 0; l < config.lights->size(); l++) {
    const SLightConfig& light = (*config.lights)[l];
    FUZZ_CHECK(IsWord(light.name));
    FUZZ_CHECK(light.output < config.outputs.size());
    FUZZ_CHECK(light.first >= 0 && light.first <= light.last);
    FUZZ_CHECK(light.last < config.outputs[light.output].leds);
    maps[light.output].Map(l, light.first, light.last);

    // The handshake's line for this light must be one the library accepts.
    Light parsed;
    FUZZ_CHECK(ParseLight("light " + light.name + " " + Shortest(light.hstart) + " " +
                              Shortest(light.hend) + " " + Shortest(light.vstart) + " " +
                              Shortest(light.vend),
                          &parsed));
    FUZZ_CHECK(parsed.name == light.name);
  }
  const std::vector<uint8_t> colours(3 * config.lights->size(), 200);
  for (size_t o = 0; o < maps.size(); o++)
    FUZZ_CHECK(maps[o].Render(colours).size() == 3 * static_cast<size_t>(config.outputs[o].leds));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The built-in layout is a text like any other, and one that must be accepted.
  static const bool defaultaccepted = CheckText(DefaultConfigText());
  FUZZ_CHECK(defaultaccepted);
  CheckText(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
