// CMqttClient: the daemon's connection to an MQTT broker, on a thread of its own so that a broker
// that is down, slow or stalled never holds up the lights. The thread owns the libmosquitto
// handle and drives it through its socket (mosquitto_loop_read/write/misc under one poll), and
// tries the broker on the schedule of CReconnectSchedule. At every connection it subscribes to
// the command topic and publishes the greeting (discovery, availability) and the latest state;
// the broker publishes the will when the daemon vanishes, and an orderly Stop publishes the
// farewell first. Other threads hand it the state to publish and read its status; it hands each
// command payload to a callback on its own thread. Start reading at Run.
#ifndef TIRAVANED_MQTT_MQTTCLIENT_H
#define TIRAVANED_MQTT_MQTTCLIENT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "logwindow.h"
#include "mqtt/mqttlink.h"
#include "mqtt/reconnectschedule.h"
#include "uniquefd.h"

struct mosquitto;
struct mosquitto_message;

class CMqttClient : public CMqttLink {
 public:
  // oncommand: called on the client's thread with the payload of each message on the command
  // topic; the ignored ones are logged, a burst of them summed up (CLogWindow). log: where the
  // log lines go; the module's entry point hands over the daemon's.
  CMqttClient(SMqttSession session, FCommand oncommand, FLog log = Log);
  ~CMqttClient() override;
  CMqttClient(const CMqttClient&) = delete;
  CMqttClient& operator=(const CMqttClient&) = delete;

  bool Start(std::string& error) override;
  void SetState(std::string payload) override;
  SMqttStatus Status() const override;
  int PollFd() const override { return m_statuschanged.Get(); }
  SMqttStatus TakeStatus() override;
  void Stop() override;

 private:
  void Run();
  // One attempt at the broker.
  void Attempt(int64_t nowus);
  void OnConnect(int rc);
  void OnDisconnect(int rc);
  void OnMessage(const mosquitto_message* message);
  // The attempt failed: state "refused" or "unreachable", and why. Schedules the next attempt and
  // logs the failure when it is news (always: at every attempt).
  void Failed(const std::string& state, const std::string& why, bool always, int64_t nowus);
  // Why the library failed with rc: its last error line (a TLS handshake's tells the most), else
  // the code's text.
  std::string Why(int rc) const;
  void Publish(const SMqttMessage& message);
  // Sends the waiting state when nothing else waits to be written: a stalled broker gets only
  // the newest.
  void PublishState();
  void SetStatus(const std::string& state, const std::string& error);
  // Drives the socket until it closes or deadlineus passes.
  void Farewell(int64_t deadlineus);

  const SMqttSession m_session;
  const FCommand m_oncommand;
  const FLog m_log;
  const std::string m_broker;  // HOST:PORT, for log lines
  CUniqueFd m_wake;            // eventfd: a new state, or the stop
  CUniqueFd m_statuschanged;   // eventfd, for the daemon's loop
  std::atomic<bool> m_stopping{false};

  mutable std::mutex m_mutex;  // guards what other threads read or hand in below
  SMqttStatus m_status;
  std::string m_state;          // the newest state to publish
  bool m_statewaiting = false;  // m_state is not yet published on this connection

  // The thread's own.
  mosquitto* m_mosq = nullptr;
  int64_t m_nowus = 0;     // the time of the thread's pass, for the library's callbacks
  bool m_refused = false;  // the broker refused this attempt: its disconnect is no news
  std::string m_lastwhy;   // the reason of the last logged failure to connect
  std::string m_liberror;  // the library's last error line, a better reason than its codes
  CReconnectSchedule m_schedule;
  CLogWindow m_ignored{5};  // the lines about ignored commands
  std::thread m_thread;     // last: it ends before the members it uses go
};

#endif
