/*
 * Joins the MQTT client and the control inbox in both directions. A command arrives on the
 * client's thread, is parsed, submitted to the inbox and waited for there; a new control state
 * goes the other way as JSON. Start has to succeed before OnControl, which uses m_client
 * unchecked.
 */
#include "mqtt/mqttbridge.h"

#include <chrono>

#include "mqtt/lightpayloads.h"
#include "mqtt/mqttmodule.h"

SMqttSession MqttSession(const SMqttConfig& mqtt, const SMqttNames& names,
                         const std::string& password, const std::string& version) {
  SMqttSession session;
  session.host = mqtt.host;
  session.port = mqtt.port;
  session.tls = mqtt.tls;
  session.cafile = mqtt.cafile;
  session.clientid = names.clientid;
  session.username = mqtt.username;
  session.password = password;
  // Shares its topic with the greeting's "online" and the farewell, so each retained message
  // replaces the one before.
  session.will = {names.availability, "offline"};
  session.greeting = {
      {names.discovery, mqtt.discovery ? DiscoveryJson(names, mqtt.name, version) : ""},
      {names.availability, "online"}};
  session.statetopic = names.state;
  session.commandtopic = names.command;
  session.farewell = {{names.availability, "offline"}};
  return session;
}

CMqttBridge::CMqttBridge(const SMqttConfig& mqtt, const std::string& hostname,
                         const std::string& password, const std::string& version,
                         std::shared_ptr<CControlInbox> inbox)
    : m_session(MqttSession(mqtt, MqttNames(mqtt, hostname), password, version)),
      m_inbox(std::move(inbox)) {}

bool CMqttBridge::Start(std::string& error) {
  std::string why;
  m_client = MakeMqttLink(
      m_session, [this](const std::string& payload) { return OnCommand(payload); }, why);
  if (!m_client) {
    error = "MQTT: cannot load the module of the MQTT client: " + why;
    return false;
  }
  // The client's own errors already begin with "MQTT: ", so they pass on without a prefix.
  return m_client->Start(error);
}

void CMqttBridge::OnControl(const SControl& control) {
  m_client->SetState(LightStateJson(control));
}

std::string CMqttBridge::OnCommand(const std::string& payload) {
  SControlRequest request;
  request.kind = SControlRequest::Kind::Change;
  std::string error;
  // A malformed command ends here and never reaches the loop; its reason goes back to the client
  // for the log.
  if (!ParseLightCommand(payload, request.change, error)) return error;
  // Waiting for the answer keeps a flood of commands to the pace the loop takes them at.
  std::future<SControlReply> reply = m_inbox->Submit(std::move(request));
  // This thread also drives the broker's socket, so the wait is bounded: 1 s stays well below the
  // session's 30 s keep-alive.
  if (reply.wait_for(std::chrono::milliseconds(kAnswerMs)) != std::future_status::ready)
    return "the daemon did not answer in time";
  const SControlReply answer = reply.get();
  return answer.ok ? "" : answer.error;
}
