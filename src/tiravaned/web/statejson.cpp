#include "statejson.h"

#include <algorithm>
#include <cstdio>

#include "control/controljson.h"
#include "numbers.h"

namespace {

// count bytes of bytes from at on, as base64 (with padding); the bytes beyond its end are 0.
void AppendBase64(std::string& out, const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto byte = [&](size_t i) -> uint32_t { return at + i < bytes.size() ? bytes[at + i] : 0; };
  const size_t start = out.size();
  out.resize(start + (count + 2) / 3 * 4);
  char* text = &out[start];
  // Whole groups of three bytes that are all there, then the rest with its padding.
  const size_t whole = at <= bytes.size() ? std::min(count, bytes.size() - at) / 3 * 3 : 0;
  const uint8_t* from = bytes.data() + at;
  size_t i = 0;
  for (; i < whole; i += 3, text += 4) {
    const uint32_t group = uint32_t(from[i]) << 16 | uint32_t(from[i + 1]) << 8 | from[i + 2];
    text[0] = kDigits[group >> 18];
    text[1] = kDigits[group >> 12 & 63];
    text[2] = kDigits[group >> 6 & 63];
    text[3] = kDigits[group & 63];
  }
  for (; i < count; i += 3, text += 4) {
    const size_t left = count - i;
    const uint32_t group =
        byte(i) << 16 | (left > 1 ? byte(i + 1) : 0) << 8 | (left > 2 ? byte(i + 2) : 0);
    text[0] = kDigits[group >> 18];
    text[1] = kDigits[group >> 12 & 63];
    text[2] = left > 1 ? kDigits[group >> 6 & 63] : '=';
    text[3] = left > 2 ? kDigits[group & 63] : '=';
  }
}

// What the state and the events share after their colours.
void AppendOutputStatus(std::string& out, const SWebOutput& output) {
  out += ",\"state\":" + JsonString(output.state) + ",\"error\":" + JsonString(output.error) +
         ",\"fps\":" + FormatShortest(output.fps) + ",\"frames\":" + std::to_string(output.frames) +
         ",\"errors\":" + std::to_string(output.errors) + "}";
}

void AppendTail(std::string& out, const SWebSnapshot& snapshot) {
  out += "],\"clients\":[";
  for (size_t i = 0; i < snapshot.clients.size(); i++) {
    const SWebClient& client = snapshot.clients[i];
    if (i) out += ',';
    out += "{\"id\":" + std::to_string(client.id) + ",\"address\":" + JsonString(client.address) +
           ",\"priority\":" + std::to_string(client.priority) +
           ",\"source\":" + (client.source ? "true" : "false") +
           ",\"fps\":" + FormatShortest(client.fps) + "}";
  }
  out += "],\"pattern\":" + PatternJson(snapshot.pattern);
  out += ",\"frames\":" + std::to_string(snapshot.framesreceived) +
         ",\"control\":" + ControlJson(snapshot.control) + ",\"mqtt\":";
  const SWebMqtt& mqtt = snapshot.mqtt;
  out += mqtt.on
             ? "{\"broker\":" + JsonString(mqtt.broker) + ",\"state\":" + JsonString(mqtt.state) +
                   ",\"error\":" + JsonString(mqtt.error) + "}"
             : "null";
  out += "}";
}

// A light's name and place, as the state and the layout give them.
void AppendLightPlace(std::string& out, const SWebLayout& layout, const SLightConfig& light) {
  const std::string output =
      light.output < layout.outputs.size() ? layout.outputs[light.output].name : "";
  out += "{\"name\":" + JsonString(light.name) + ",\"hscan\":[" + FormatShortest(light.hstart) +
         "," + FormatShortest(light.hend) + "],\"vscan\":[" + FormatShortest(light.vstart) + "," +
         FormatShortest(light.vend) + "],\"output\":" + JsonString(output) + ",\"leds\":[" +
         std::to_string(light.first) + "," + std::to_string(light.last) + "]";
}

void Rgb(std::string& out, const std::vector<uint8_t>& bytes, size_t at) {
  out += '[';
  for (size_t c = 0; c < 3; c++) {
    if (c) out += ',';
    out += at + c < bytes.size() ? std::to_string(bytes[at + c]) : "0";
  }
  out += ']';
}

// True when the LEDs of output show its lights' colours and nothing else: each LED the colour of
// the last light over it, black where none lies, as the page paints them from the lights. Bytes
// beyond the end of either read as 0, as in the event. Painted in the lights' order and compared
// in one run, so that a wall's every event costs a few passes over its bytes.
bool ShowsItsLights(const SWebSnapshot& snapshot, size_t output, size_t leds) {
  static const std::vector<SWebLedRun> kNone;
  const std::vector<std::vector<SWebLedRun>>& runs = snapshot.layout->runs;
  std::vector<uint8_t> painted(leds * 3, 0);
  const std::vector<uint8_t>& lights = snapshot.lights;
  const auto channel = [&lights](size_t at) { return at < lights.size() ? lights[at] : 0; };
  for (const SWebLedRun& run : output < runs.size() ? runs[output] : kNone) {
    // The light's channels and the run's end in registers: copied through a small array byte by
    // byte, the channels were read back at once as a word, which the processor cannot forward
    // from the byte stores; and a byte store may alias the run, whose end was read anew each LED.
    const size_t at = 3 * size_t(run.light);
    const uint8_t r = channel(at), g = channel(at + 1), b = channel(at + 2);
    const int last = run.last;
    for (int led = std::max(run.first, 0); led <= last && size_t(led) < leds; led++) {
      uint8_t* rgb = &painted[3 * size_t(led)];
      rgb[0] = r;
      rgb[1] = g;
      rgb[2] = b;
    }
  }
  const std::vector<uint8_t>& shown = snapshot.outputs[output].leds;
  const size_t common = std::min(shown.size(), painted.size());
  return std::equal(painted.begin(), painted.begin() + common, shown.begin()) &&
         std::all_of(painted.begin() + common, painted.end(), [](uint8_t c) { return c == 0; });
}

}  // namespace

std::string PatternJson(const SWebPattern& pattern) {
  if (pattern.name.empty()) return "null";
  std::string out =
      "{\"name\":" + JsonString(pattern.name) + ",\"left\":" + FormatShortest(pattern.left);
  if (!pattern.output.empty())
    out += ",\"output\":" + JsonString(pattern.output) + ",\"led\":" + std::to_string(pattern.led);
  if (!pattern.light.empty()) out += ",\"light\":" + JsonString(pattern.light);
  if (!pattern.walkled.empty()) {
    out += ",\"walk\":[";
    for (size_t i = 0; i < pattern.walkled.size(); i++)
      out += (i ? "," : "") + std::to_string(pattern.walkled[i]);
    out += ']';
  }
  return out + "}";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string StateJson(const SWebSnapshot& snapshot) {
  std::string out;
  AppendStateJson(snapshot, out);
  return out;
}

void AppendStateJson(const SWebSnapshot& snapshot, std::string& out) {
  out += "{\"lights\":[";
  if (snapshot.layout) {
    const std::vector<SLightConfig>& lights = *snapshot.layout->lights;
    for (size_t i = 0; i < lights.size(); i++) {
      if (i) out += ',';
      AppendLightPlace(out, *snapshot.layout, lights[i]);
      out += ",\"rgb\":";
      Rgb(out, snapshot.lights, i * 3);
      out += '}';
    }
  }
  out += "],\"outputs\":[";
  for (size_t i = 0; i < snapshot.outputs.size(); i++) {
    const SWebOutput& output = snapshot.outputs[i];
    SWebOutputInfo info;
    if (snapshot.layout && i < snapshot.layout->outputs.size()) info = snapshot.layout->outputs[i];
    if (i) out += ',';
    out += "{\"name\":" + JsonString(info.name) + ",\"type\":" + JsonString(info.type) +
           ",\"target\":" + JsonString(info.target) + ",\"leds\":[";
    for (int led = 0; led < info.leds; led++) {
      if (led) out += ',';
      Rgb(out, output.leds, static_cast<size_t>(led) * 3);
    }
    out += ']';
    AppendOutputStatus(out, output);
  }
  AppendTail(out, snapshot);
}

std::string LayoutJson(const SWebLayout* layout) {
  const SWebLayout none;
  if (layout == nullptr) layout = &none;
  std::string out = "{\"layout\":" + std::to_string(layout->id) + ",\"lights\":[";
  for (size_t i = 0; i < layout->lights->size(); i++) {
    if (i) out += ',';
    AppendLightPlace(out, *layout, (*layout->lights)[i]);
    out += '}';
  }
  out += "],\"outputs\":[";
  for (size_t i = 0; i < layout->outputs.size(); i++) {
    const SWebOutputInfo& info = layout->outputs[i];
    if (i) out += ',';
    out += "{\"name\":" + JsonString(info.name) + ",\"type\":" + JsonString(info.type) +
           ",\"target\":" + JsonString(info.target) + ",\"leds\":" + std::to_string(info.leds) +
           "}";
  }
  return out + "]}";
}

std::string EventJson(const SWebSnapshot& snapshot) {
  std::string out;
  AppendEventJson(snapshot, out);
  return out;
}

void AppendEventJson(const SWebSnapshot& snapshot, std::string& out) {
  const SWebLayout* layout = snapshot.layout.get();
  const size_t lights = layout ? layout->lights->size() : 0;
  out += "{\"layout\":" + std::to_string(layout ? layout->id : 0) + ",\"rgb\":\"";
  AppendBase64(out, snapshot.lights, 0, 3 * lights);
  out += "\",\"outputs\":[";
  for (size_t i = 0; i < snapshot.outputs.size(); i++) {
    const int leds = layout && i < layout->outputs.size() ? layout->outputs[i].leds : 0;
    if (i) out += ',';
    if (layout && ShowsItsLights(snapshot, i, static_cast<size_t>(leds))) {
      out += "{\"leds\":null";
    } else {
      out += "{\"leds\":\"";
      AppendBase64(out, snapshot.outputs[i].leds, 0, 3 * static_cast<size_t>(leds));
      out += '"';
    }
    AppendOutputStatus(out, snapshot.outputs[i]);
  }
  AppendTail(out, snapshot);
}
