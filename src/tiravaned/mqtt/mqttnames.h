// The names the daemon uses on the broker, from the [mqtt] section and the machine's host name:
// its client id, its topics under the prefix, and the home automation system's discovery topic
// and unique id. Pure; the same config and host name give the same names at every start, so
// that the home automation system keeps knowing the lights as the same device.
#ifndef TIRAVANED_MQTT_MQTTNAMES_H
#define TIRAVANED_MQTT_MQTTNAMES_H

#include <string>

#include "config/mqttconfig.h"

struct SMqttNames {
  std::string clientid;      // client_id, or tiravaned-HOSTNAME
  std::string prefix;        // topic, or tiravaned/HOSTNAME
  std::string state;         // PREFIX/state
  std::string command;       // PREFIX/set
  std::string availability;  // PREFIX/availability
  // The prefix in the letters, digits, "_" and "-" that a discovery topic's object id may hold,
  // every other character made "_" (tiravaned_tv for tiravaned/tv): unique on the broker as the
  // prefix is.
  std::string uniqueid;
  std::string discovery;  // DISCOVERY_PREFIX/light/UNIQUEID/config
};

// hostname: the machine's (gethostname); characters that no topic may hold become "_".
SMqttNames MqttNames(const SMqttConfig& mqtt, const std::string& hostname);

#endif
