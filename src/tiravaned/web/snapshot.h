// What the web view shows: one immutable picture of the daemon, made by the event loop and read
// by the web server's threads. The loop never hands out its own structures; it copies what the
// view needs into a snapshot and publishes it (CSnapshotBoard).
#ifndef TIRAVANED_WEB_SNAPSHOT_H
#define TIRAVANED_WEB_SNAPSHOT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/lights.h"
#include "control/control.h"

// What stays the same for a config's life: the lights (their outputs are indices into
// SWebLayout::outputs) and the outputs.
struct SWebOutputInfo {
  std::string name;
  std::string type;
  std::string target;  // where it sends: host and port, device, file; "" when it has none
  int leds = 0;
};

// The LEDs first to last (inclusive) of an output that show light, an index into the lights.
struct SWebLedRun {
  uint32_t light = 0;
  int first = 0;
  int last = 0;
};

struct SWebLayout {
  uint64_t id = 0;  // another for every config the daemon takes
  SharedLights lights = ShareLights({});
  std::vector<SWebOutputInfo> outputs;
  // Per output, its lights' LEDs in light order: what an event's check of whether an output's
  // LEDs show just its lights walks, where the lights' own entries are large and mostly else.
  std::vector<std::vector<SWebLedRun>> runs;
};

// The layout of lights and outputs, with its runs.
std::shared_ptr<const SWebLayout> MakeWebLayout(uint64_t id, SharedLights lights,
                                                std::vector<SWebOutputInfo> outputs);

struct SWebOutput {
  std::vector<uint8_t> leds;  // r, g, b per LED in LED order, as last sent
  std::string state;          // "sending", "unreachable" or "missing"
  std::string error;          // why, when not sending
  double fps = 0.0;
  uint64_t frames = 0;  // frames that went out whole since the start
  uint64_t errors = 0;  // failures the output met since the start
};

struct SWebClient {
  int id = 0;
  std::string address;
  int priority = 0;
  bool source = false;  // its colours are the ones shown now
  double fps = 0.0;
  uint64_t frames = 0;  // rgb frames it sent
};

// The daemon's link to an MQTT broker, when the config has one.
struct SWebMqtt {
  bool on = false;     // an [mqtt] section is configured
  std::string broker;  // HOST:PORT
  // "connecting", "connected", "refused" or "unreachable".
  std::string state;
  std::string error;  // why, when not connected
  bool operator==(const SWebMqtt& other) const {
    return on == other.on && broker == other.broker && state == other.state && error == other.error;
  }
  bool operator!=(const SWebMqtt& other) const { return !(*this == other); }
};

// The identify pattern that runs, if any.
struct SWebPattern {
  std::string name;          // "sides", "walk", "led", "light", "channels"; empty: none runs
  double left = 0.0;         // seconds until it ends
  std::string output;        // led: the output
  int led = -1;              // led: the LED
  std::string light;         // light: the light
  std::vector<int> walkled;  // walk: per output the LED lit now
};

struct SWebSnapshot {
  std::shared_ptr<const SWebLayout> layout;
  SWebPattern pattern;
  std::vector<uint8_t> lights;  // r, g, b per light, as shown now
  SControl control;
  std::vector<SWebOutput> outputs;  // in the order of layout->outputs
  std::vector<SWebClient> clients;  // in the order they connected
  uint64_t framesreceived = 0;      // rgb frames from every client since the start
  SWebMqtt mqtt;
};

// True when a viewer would see no difference: the totals, which only the metrics show, do
// not count.
bool SameView(const SWebSnapshot& a, const SWebSnapshot& b);

#endif
