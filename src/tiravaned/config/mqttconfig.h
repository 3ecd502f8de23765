// The [mqtt] section: where the broker is, how the daemon logs in, and the topics it uses.
// ReadMqttSection turns the section's keys into an SMqttConfig; it is pure. The password is
// never in the config: password_file names the file that holds it, which ReadMqttPassword reads
// at start.
#ifndef TIRAVANED_CONFIG_MQTTCONFIG_H
#define TIRAVANED_CONFIG_MQTTCONFIG_H

#include <string>

#include "config/ini.h"

struct SMqttConfig {
  bool on = false;  // an [mqtt] section was given
  int line = 0;     // of the section header
  std::string host;
  int port = 1883;  // 8883 with TLS, unless given
  int brokerline = 0;
  std::string clientid;  // empty: tiravaned-HOSTNAME
  std::string username;
  std::string passwordfile;
  int passwordline = 0;
  bool tls = false;
  std::string cafile;  // empty: the system's certificate authorities
  std::string topic;   // the prefix of the daemon's topics; empty: tiravaned/HOSTNAME
  bool discovery = true;
  std::string discoveryprefix = "homeassistant";
  std::string name = "tiravane";  // what the light is called in the home automation system
};

// The same settings, wherever in the file they stand (the line numbers do not count).
bool SameMqttSettings(const SMqttConfig& a, const SMqttConfig& b);

// Reads the keys of an [mqtt] section whose header is at line. False with error (no file or line
// in it) and errorline when a key is missing, unknown or wrong.
bool ReadMqttSection(int line, const ConfigSection& keys, SMqttConfig& mqtt, std::string& error,
                     int& errorline);

// The password for the broker: the first line of password_file (without its line end), read
// when the daemon starts, never logged. True without reading anything when no password_file is
// given. False with error ("FILE:LINE: ...", FILE the config's name) when the file cannot be
// read or its first line is empty; warning is set when every user may read the file.
bool ReadMqttPassword(const SMqttConfig& mqtt, const std::string& filename, std::string& password,
                      std::string& error, std::string& warning);

// "HOST" or "HOST:PORT", an IPv6 address in brackets (or bare, without a port); the port 1 to
// 65535. port is left as it was when the text has none.
bool ParseBrokerAddress(const std::string& text, std::string& host, int& port);

// A topic or topic prefix that the daemon may publish under: 1 to 200 bytes, no wildcard (+ #),
// no control character, no slash at either end.
bool IsTopicPrefix(const std::string& text);

#endif
