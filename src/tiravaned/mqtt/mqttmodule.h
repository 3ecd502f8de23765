// The module that holds the MQTT client (mqttlink.h), tiravaned-mqtt.so (CDaemonModule). It is
// loaded once, when the first client is made, and stays to the end of the process.
#ifndef TIRAVANED_MQTT_MQTTMODULE_H
#define TIRAVANED_MQTT_MQTTMODULE_H

#include <memory>
#include <string>

#include "mqtt/mqttlink.h"

// A client of session, as TiravanedMqttLink makes it, logging through the daemon's Log; null
// with error (the loader's reason) when the module cannot be loaded.
std::unique_ptr<CMqttLink> MakeMqttLink(const SMqttSession& session, CMqttLink::FCommand oncommand,
                                        std::string& error);

#endif
