// The light's MQTT payloads, in the JSON schema for lights of Home Assistant's MQTT integration:
// the state the daemon publishes, the command it takes (the same object, any of its fields) and
// the discovery config that makes the lights appear in the home automation system. Pure
// functions of plain values, nlohmann-json underneath.
//
// state: "ON"/"OFF" is the control state's power, brightness 0-255 its master brightness, color
// {r, g, b} the lamp colour, effect "capture" (the clients' colours) or "lamp" (the colour on
// every light). A command's color alone switches to the lamp, as picking a colour means to see it.
#ifndef TIRAVANED_MQTT_LIGHTPAYLOADS_H
#define TIRAVANED_MQTT_LIGHTPAYLOADS_H

#include <string>
#include <string_view>

#include "control/control.h"
#include "mqtt/mqttnames.h"

// Commands larger than this are refused unread.
constexpr size_t kMaxCommandBytes = 4096;

// {"state":"ON","brightness":255,"color_mode":"rgb","color":{"r":255,"g":136,"b":0},
//  "effect":"capture"}
std::string LightStateJson(const SControl& control);

// A command: a JSON object with any of state, brightness, color, effect, color_mode (rgb) and
// transition (taken, and left to the daemon's own fade). On failure false with a short reason
// that names the field and what it allows ("brightness: a whole number from 0 to 255", "unknown
// field white"); change is then left as it was.
bool ParseLightCommand(std::string_view text, SControlChange& change, std::string& error);

// The retained discovery config for names.discovery: a JSON-schema light with rgb colour,
// brightness, the two effects, availability, and the device (called name, sw_version the
// daemon's version); the entity takes the device's name.
std::string DiscoveryJson(const SMqttNames& names, const std::string& name,
                          const std::string& version);

#endif
