// CMqttBridge: the lights as a home automation system sees them over MQTT. It makes the client's
// session from the [mqtt] section (the names, the discovery config or its removal, availability
// and the last will), turns each command on PREFIX/set into a change for the control inbox that
// the event loop answers, and publishes each new control state on PREFIX/state. MQTT is one more
// way to the one control state, never a state of its own.
#ifndef TIRAVANED_MQTT_MQTTBRIDGE_H
#define TIRAVANED_MQTT_MQTTBRIDGE_H

#include <memory>
#include <string>

#include "config/mqttconfig.h"
#include "control/controlinbox.h"
#include "mqtt/mqttlink.h"
#include "mqtt/mqttnames.h"

// The client's session: at every connection the discovery config (or, with discovery off, an
// empty retained message that removes one published before) and "online"; "offline" as the will
// and at an orderly stop. Pure.
SMqttSession MqttSession(const SMqttConfig& mqtt, const SMqttNames& names,
                         const std::string& password, const std::string& version);

class CMqttBridge {
 public:
  // How long a command waits at most for the loop's answer.
  static constexpr int kAnswerMs = 1000;

  // hostname: the machine's; password: read from password_file; version: the daemon's.
  CMqttBridge(const SMqttConfig& mqtt, const std::string& hostname, const std::string& password,
              const std::string& version, std::shared_ptr<CControlInbox> inbox);
  CMqttBridge(const CMqttBridge&) = delete;
  CMqttBridge& operator=(const CMqttBridge&) = delete;

  // Makes the client and starts it; false with error when it cannot be loaded or set up.
  bool Start(std::string& error);
  // A new control state; the loop's thread calls it, and it never waits for the broker.
  void OnControl(const SControl& control);
  // See CMqttLink; once started.
  int PollFd() const { return m_client->PollFd(); }
  SMqttStatus TakeStatus() { return m_client->TakeStatus(); }
  // Publishes "offline" and disconnects, at most about a second.
  void Stop() {
    if (m_client) m_client->Stop();
  }

 private:
  // On the client's thread: why the command was ignored, "" when the loop took it.
  std::string OnCommand(const std::string& payload);

  const SMqttSession m_session;
  std::shared_ptr<CControlInbox> m_inbox;
  std::unique_ptr<CMqttLink> m_client;  // last: its thread ends before the inbox goes
};

#endif
