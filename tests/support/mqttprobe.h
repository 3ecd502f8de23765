// CMqttProbe: the test's own MQTT client (libmosquitto, on the library's thread) that connects to
// a broker on 127.0.0.1, subscribes to a topic filter and keeps every message it receives with
// the time it came; it publishes too. What the daemon publishes is read back through it.
//
//   CMqttProbe probe(broker.Port(), "tiravaned/#");
//   ASSERT_TRUE(probe.Connected());
//   SMqttProbeMessage state;
//   ASSERT_TRUE(probe.WaitFor([](const SMqttProbeMessage& m) { return m.topic == "t/state"; },
//                             &state));
#ifndef TIRAVANE_TESTS_MQTTPROBE_H
#define TIRAVANE_TESTS_MQTTPROBE_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

struct SMqttProbeMessage {
  std::string topic;
  std::string payload;
  bool retained = false;  // a retained message the broker handed over at the subscription
  int64_t timeus = 0;     // GetTimeUs() when it arrived
};

class CMqttProbe {
 public:
  // Connects and subscribes, waiting at most 10 s for the subscription to be granted.
  CMqttProbe(int port, const std::string& filter);
  ~CMqttProbe();
  CMqttProbe(const CMqttProbe&) = delete;
  CMqttProbe& operator=(const CMqttProbe&) = delete;

  bool Connected() const;
  // Waits at most timeoutms for a message that matches, among those after the one the previous
  // successful wait returned; stores it in *found when not null.
  bool WaitFor(const std::function<bool(const SMqttProbeMessage&)>& match,
               SMqttProbeMessage* found = nullptr, int timeoutms = 10000);
  // Every message so far.
  std::vector<SMqttProbeMessage> Messages() const;
  // Makes the next WaitFor start after the messages received so far.
  void Skip();
  // Publishes (QoS 0, not retained) and returns at once.
  bool Publish(const std::string& topic, const std::string& payload);

 private:
  mosquitto* m_mosq = nullptr;
  std::string m_filter;
  mutable std::mutex m_mutex;
  std::condition_variable m_arrived;
  bool m_subscribed = false;
  std::vector<SMqttProbeMessage> m_messages;
  size_t m_seen = 0;  // messages passed by WaitFor
};

#endif
