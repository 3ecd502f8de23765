/*
 * Runs a libmosquitto client whose network thread fills a message list that the test's thread
 * searches. The callbacks change m_subscribed and m_messages under m_mutex and then notify
 * m_arrived, on which the constructor and WaitFor sleep. Messages stay in the list; m_seen is the
 * index where the next search begins.
 */
#include "mqttprobe.h"

#include <mosquitto.h>

#include <chrono>

#include "timeutils.h"

CMqttProbe::CMqttProbe(int port, const std::string& filter) {
  static const int initialised = mosquitto_lib_init();
  (void)initialised;
  m_mosq = mosquitto_new(nullptr, true, this);
  if (!m_mosq) return;
  // Subscribing from here makes a reconnect subscribe again, which a clean session (the true
  // above) needs.
  mosquitto_connect_callback_set(m_mosq, [](mosquitto* mosq, void* self, int rc) {
    if (rc == 0)
      mosquitto_subscribe(mosq, nullptr, static_cast<CMqttProbe*>(self)->m_filter.c_str(), 0);
  });
  mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
    auto* probe = static_cast<CMqttProbe*>(self);
    std::lock_guard<std::mutex> lock(probe->m_mutex);
    probe->m_subscribed = true;
    probe->m_arrived.notify_all();
  });
  mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* probe = static_cast<CMqttProbe*>(self);
    SMqttProbeMessage message;
    message.timeus = GetTimeUs();
    message.topic = m->topic;
    message.payload.assign(static_cast<const char*>(m->payload), m->payloadlen);
    message.retained = m->retain;
    std::lock_guard<std::mutex> lock(probe->m_mutex);
    probe->m_messages.push_back(std::move(message));
    probe->m_arrived.notify_all();
  });
  // Set before the loop starts, because the connect callback reads it on the library's thread
  // without the lock.
  m_filter = filter;
  if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
    return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_arrived.wait_for(lock, std::chrono::seconds(10), [this] { return m_subscribed; });
}

CMqttProbe::~CMqttProbe() {
  if (!m_mosq) return;
  mosquitto_disconnect(m_mosq);
  // The thread must end before the client and this object's members go, since its callbacks use
  // them.
  mosquitto_loop_stop(m_mosq, true);
  mosquitto_destroy(m_mosq);
}

bool CMqttProbe::Connected() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_subscribed;
}

// match runs with m_mutex held, so it must not call this probe's locking methods. With m_seen 2
// and a match at index 3, m_seen becomes 4 and message 2 is passed over too; a timeout leaves
// m_seen at 2.
bool CMqttProbe::WaitFor(const std::function<bool(const SMqttProbeMessage&)>& match,
                         SMqttProbeMessage* found, int timeoutms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  size_t next = m_seen;
  // Scans before the first wait, and once more after a timeout if a message came in at the
  // deadline.
  do {
    for (; next < m_messages.size(); next++) {
      if (!match(m_messages[next])) continue;
      if (found) *found = m_messages[next];
      m_seen = next + 1;
      return true;
    }
  } while (m_arrived.wait_until(lock, end) != std::cv_status::timeout || next < m_messages.size());
  return false;
}

std::vector<SMqttProbeMessage> CMqttProbe::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

void CMqttProbe::Skip() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_seen = m_messages.size();
}

bool CMqttProbe::Publish(const std::string& topic, const std::string& payload) {
  return m_mosq && mosquitto_publish(m_mosq, nullptr, topic.c_str(), int(payload.size()),
                                     payload.data(), 0, false) == MOSQ_ERR_SUCCESS;
}
