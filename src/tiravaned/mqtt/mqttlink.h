// CMqttLink: the daemon's connection to an MQTT broker as the rest of the daemon sees it; the
// client behind it is CMqttClient (mqttclient.h).
//
// The client is the one part of the daemon that uses libmosquitto, which brings OpenSSL with it:
// they take milliseconds to map and bind at every start, though most daemons have no [mqtt]. So
// it lives in a module of its own (mqttclient.cpp, built as tiravaned-mqtt.so), which
// MakeMqttLink (mqttmodule.h) loads when the first client is made; the daemon sees only this
// interface, and libmosquitto's headers stay in the module.
#ifndef TIRAVANED_MQTT_MQTTLINK_H
#define TIRAVANED_MQTT_MQTTLINK_H

#include <functional>
#include <string>
#include <vector>

#include "log.h"

struct SMqttMessage {
  std::string topic;
  std::string payload;  // empty and retained: removes the retained message
};

struct SMqttSession {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string cafile;  // empty: the system's certificate authorities
  std::string clientid;
  std::string username;  // empty: no login
  std::string password;
  int keepalive = 30;  // seconds between pings while nothing else is sent
  SMqttMessage will;   // retained, published by the broker when the daemon vanishes
  // Retained, in this order, at every connection: what the home automation system needs to
  // know the lights.
  std::vector<SMqttMessage> greeting;
  std::string statetopic;    // the latest state, retained, after the greeting and on each change
  std::string commandtopic;  // subscribed to
  std::vector<SMqttMessage> farewell;  // retained, at an orderly stop
};

struct SMqttStatus {
  std::string broker;  // HOST:PORT
  // "connecting", "connected", "refused" (the broker said no) or "unreachable" (no answer, no
  // connection).
  std::string state = "connecting";
  std::string error;  // why, when refused or unreachable
  bool Connected() const { return state == "connected"; }
  bool operator==(const SMqttStatus& other) const {
    return broker == other.broker && state == other.state && error == other.error;
  }
};

class CMqttLink {
 public:
  // Returns why the command was ignored, "" when it was taken.
  using FCommand = std::function<std::string(const std::string& payload)>;
  // Where the client's log lines go: the daemon's Log, which the module has no copy of.
  using FLog = void (*)(LogLevel level, const std::string& text);

  // Stops as Stop does.
  virtual ~CMqttLink() = default;

  // Sets the connection up and starts the thread; false with error when the session cannot be
  // set up (a TLS certificate file that cannot be read, for one).
  virtual bool Start(std::string& error) = 0;
  // Publishes payload on the state topic (retained) now or once connected; only the newest
  // waits. Any thread.
  virtual void SetState(std::string payload) = 0;
  // Any thread.
  virtual SMqttStatus Status() const = 0;
  // Readable once the status has changed; TakeStatus reads it and makes the descriptor quiet.
  virtual int PollFd() const = 0;
  virtual SMqttStatus TakeStatus() = 0;
  // Publishes the farewell and disconnects (at most about a second), then ends the thread.
  virtual void Stop() = 0;
};

// The module's entry point, which MakeMqttLink looks up by its name: a client of session that
// hands each command's payload to oncommand on its own thread (the ignored ones are logged, a
// burst of them summed up) and writes its log lines through log. Start starts it.
extern "C" __attribute__((visibility("default"))) CMqttLink* TiravanedMqttLink(
    const SMqttSession& session, CMqttLink::FCommand oncommand, CMqttLink::FLog log);

#endif
