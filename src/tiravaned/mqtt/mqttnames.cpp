/*
 * Derives the broker names from the config, with the host name standing in for an empty client id
 * or topic.
 */
#include "mqtt/mqttnames.h"

namespace {

bool IsIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

SMqttNames MqttNames(const SMqttConfig& mqtt, const std::string& hostname) {
  std::string host = hostname;
  // "/" would add a topic level, "+" and "#" are wildcards. The cast keeps UTF-8 bytes from
  // counting as negative, thus as control characters.
  for (char& c : host)
    if (c == '+' || c == '#' || c == '/' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
      c = '_';
  if (host.empty()) host = "localhost";
  SMqttNames names;
  names.clientid = mqtt.clientid.empty() ? "tiravaned-" + host : mqtt.clientid;
  names.prefix = mqtt.topic.empty() ? "tiravaned/" + host : mqtt.topic;
  names.state = names.prefix + "/state";
  names.command = names.prefix + "/set";
  names.availability = names.prefix + "/availability";
  // Stricter than the topics: host tv.lan keeps its dot there but gives tiravaned_tv_lan here.
  for (char c : names.prefix) names.uniqueid += IsIdCharacter(c) ? c : '_';
  names.discovery = mqtt.discoveryprefix + "/light/" + names.uniqueid + "/config";
  return names;
}
