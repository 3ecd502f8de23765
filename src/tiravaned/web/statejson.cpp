#include "statejson.h"

#include <cstdio>

#include "control/controljson.h"
#include "numbers.h"

namespace {

void Rgb(std::string& out, const std::vector<uint8_t>& bytes, size_t at) {
  out += '[';
  for (size_t c = 0; c < 3; c++) {
    if (c) out += ',';
    out += at + c < bytes.size() ? std::to_string(bytes[at + c]) : "0";
  }
  out += ']';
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
    const std::vector<SWebLight>& lights = snapshot.layout->lights;
    for (size_t i = 0; i < lights.size(); i++) {
      const SWebLight& light = lights[i];
      if (i) out += ',';
      const std::string output = light.output < snapshot.layout->outputs.size()
                                     ? snapshot.layout->outputs[light.output].name
                                     : "";
      out += "{\"name\":" + JsonString(light.name) + ",\"hscan\":[" + FormatShortest(light.hstart) +
             "," + FormatShortest(light.hend) + "],\"vscan\":[" + FormatShortest(light.vstart) +
             "," + FormatShortest(light.vend) + "],\"output\":" + JsonString(output) +
             ",\"leds\":[" + std::to_string(light.first) + "," + std::to_string(light.last) +
             "],\"rgb\":";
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
    out += "],\"state\":" + JsonString(output.state) + ",\"error\":" + JsonString(output.error) +
           ",\"fps\":" + FormatShortest(output.fps) +
           ",\"frames\":" + std::to_string(output.frames) +
           ",\"errors\":" + std::to_string(output.errors) + "}";
  }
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
