/*
 * Loads the client's module on first use and has its entry point make the client, which the caller
 * then owns.
 */
#include "mqtt/mqttmodule.h"

#include "daemonmodule.h"

std::unique_ptr<CMqttLink> MakeMqttLink(const SMqttSession& session, CMqttLink::FCommand oncommand,
                                        std::string& error) {
  static std::unique_ptr<CDaemonModule> module;
  // A failed load leaves module null, so the next call tries again.
  if (!module) module = CDaemonModule::Load("tiravaned-mqtt.so", "TiravanedMqttLink", error);
  if (!module) return nullptr;
  const auto entry = reinterpret_cast<decltype(&TiravanedMqttLink)>(module->Entry());
  return std::unique_ptr<CMqttLink>(entry(session, std::move(oncommand), Log));
}
