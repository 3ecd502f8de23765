#include "mqtt/mqttclient.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textutils.h"
#include "timeutils.h"

namespace {

// The library's global set-up (OpenSSL among it), once, before any handle; undone at exit.
struct SMosquittoLibrary {
  SMosquittoLibrary() { mosquitto_lib_init(); }
  ~SMosquittoLibrary() { mosquitto_lib_cleanup(); }
};

void InitLibrary() { static SMosquittoLibrary library; }

// The certificate authorities of Debian's ca-certificates, for TLS without a cafile.
constexpr char kSystemCaPath[] = "/etc/ssl/certs";

// How long a pass of the thread waits at most: the library's keep-alive work is due about once
// a second.
constexpr int64_t kPassUs = 1000000;
// An orderly stop waits this long for the farewell to go out.
constexpr int64_t kFarewellUs = 1000000;

void Signal(int fd) {
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof(one));
}

void Drain(int fd) {
  uint64_t count;
  (void)!read(fd, &count, sizeof(count));
}

// The library's texts end in a full stop, which the log lines do not want mid-line.
std::string Reason(const char* text) {
  std::string reason = text ? text : "";
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
  return reason;
}

std::string Seconds(int64_t us) { return std::to_string((us + 500000) / 1000000) + " s"; }

}  // namespace

CMqttClient::CMqttClient(SMqttSession session, FCommand oncommand, FLog log)
    : m_session(std::move(session)),
      m_oncommand(std::move(oncommand)),
      m_log(log),
      m_broker(HostPortText(m_session.host, m_session.port)),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_statuschanged(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  m_status.broker = m_broker;
}

CMqttClient::~CMqttClient() {
  Stop();
  if (m_mosq) mosquitto_destroy(m_mosq);
}

bool CMqttClient::Start(std::string& error) {
  InitLibrary();
  if (!m_wake.Valid() || !m_statuschanged.Valid()) {
    error = std::string("MQTT: eventfd: ") + std::strerror(errno);
    return false;
  }
  m_mosq = mosquitto_new(m_session.clientid.c_str(), true, this);
  if (!m_mosq) {
    error = std::string("MQTT: cannot make a client: ") + std::strerror(errno);
    return false;
  }
  mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  int rc = MOSQ_ERR_SUCCESS;
  if (!m_session.username.empty())
    rc = mosquitto_username_pw_set(
        m_mosq, m_session.username.c_str(),
        m_session.password.empty() ? nullptr : m_session.password.c_str());
  if (rc == MOSQ_ERR_SUCCESS && !m_session.will.topic.empty())
    rc = mosquitto_will_set(m_mosq, m_session.will.topic.c_str(),
                            static_cast<int>(m_session.will.payload.size()),
                            m_session.will.payload.data(), 1, true);
  if (rc != MOSQ_ERR_SUCCESS) {
    error = std::string("MQTT: ") + mosquitto_strerror(rc);
    return false;
  }
  if (m_session.tls) {
    rc = m_session.cafile.empty()
             ? mosquitto_tls_set(m_mosq, nullptr, kSystemCaPath, nullptr, nullptr, nullptr)
             : mosquitto_tls_set(m_mosq, m_session.cafile.c_str(), nullptr, nullptr, nullptr,
                                 nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = "MQTT: cannot use the certificate authorities in " +
              (m_session.cafile.empty() ? std::string(kSystemCaPath) : m_session.cafile) + ": " +
              (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
      return false;
    }
  }
  mosquitto_connect_callback_set(m_mosq, [](mosquitto*, void* self, int rc) {
    static_cast<CMqttClient*>(self)->OnConnect(rc);
  });
  mosquitto_disconnect_callback_set(m_mosq, [](mosquitto*, void* self, int rc) {
    static_cast<CMqttClient*>(self)->OnDisconnect(rc);
  });
  mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
    static_cast<CMqttClient*>(self)->OnMessage(m);
  });
  // The library says why a TLS handshake failed only in its log.
  mosquitto_log_callback_set(m_mosq, [](mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR && text) static_cast<CMqttClient*>(self)->m_liberror = text;
  });
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CMqttClient::SetState(std::string payload) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (payload == m_state && !m_statewaiting) return;
    m_state = std::move(payload);
    m_statewaiting = true;
  }
  Signal(m_wake.Get());
}

SMqttStatus CMqttClient::Status() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}

SMqttStatus CMqttClient::TakeStatus() {
  Drain(m_statuschanged.Get());
  return Status();
}

void CMqttClient::Stop() {
  if (!m_thread.joinable()) return;
  m_stopping = true;
  Signal(m_wake.Get());
  m_thread.join();
}

void CMqttClient::SetStatus(const std::string& state, const std::string& error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_status.state == state && m_status.error == error) return;
    m_status.state = state;
    m_status.error = error;
  }
  Signal(m_statuschanged.Get());
}

void CMqttClient::Run() {
  std::vector<pollfd> fds;
  while (!m_stopping) {
    const int64_t nowus = GetTimeUs();
    if (m_schedule.AnswerOverdue(nowus)) {
      // Failed first: the disconnect that closes the socket is then no news.
      Failed("unreachable", "no answer within " + Seconds(CReconnectSchedule::kAnswerUs), false,
             nowus);
      mosquitto_disconnect(m_mosq);
    }
    if (m_schedule.AttemptDue(nowus)) Attempt(nowus);
    PublishState();
    if (const uint64_t ignored = m_ignored.Close(nowus))
      m_log(LogLevel::Warning, "MQTT: " + std::to_string(ignored) + " more commands on " +
                                   m_session.commandtopic + " ignored in 10 s");

    fds.assign(1, {m_wake.Get(), POLLIN, 0});
    const int sock = mosquitto_socket(m_mosq);
    if (sock >= 0)
      fds.push_back(
          {sock, static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0});
    const int64_t waitus = std::max<int64_t>(
        0,
        std::min({m_schedule.NextDeadline(), m_ignored.NextDeadline(), nowus + kPassUs}) - nowus);
    if (poll(fds.data(), fds.size(), static_cast<int>((waitus + 999) / 1000)) < 0 && errno != EINTR)
      break;
    m_nowus = GetTimeUs();
    if (fds[0].revents) Drain(m_wake.Get());
    int rc = MOSQ_ERR_SUCCESS;
    if (fds.size() > 1 && fds[1].revents & (POLLIN | POLLERR | POLLHUP))
      rc = mosquitto_loop_read(m_mosq, 1);
    if (fds.size() > 1 && fds[1].revents & POLLOUT && mosquitto_socket(m_mosq) >= 0)
      rc = mosquitto_loop_write(m_mosq, 1);
    if (mosquitto_socket(m_mosq) >= 0) rc = mosquitto_loop_misc(m_mosq);
    // A failed TLS handshake closes the socket without the disconnect callback.
    if (fds.size() > 1 && mosquitto_socket(m_mosq) < 0) OnDisconnect(rc);
  }
  Farewell(GetTimeUs() + kFarewellUs);
}

void CMqttClient::Attempt(int64_t nowus) {
  m_nowus = nowus;
  m_refused = false;
  m_liberror.clear();
  m_schedule.OnAttempt(nowus);
  SetStatus("connecting", "");
  // The name lookup blocks this thread only; the connection itself is made without waiting.
  const int rc =
      mosquitto_connect_async(m_mosq, m_session.host.c_str(), m_session.port, m_session.keepalive);
  if (rc == MOSQ_ERR_SUCCESS) return;
  Failed("unreachable", rc == MOSQ_ERR_EAI ? "cannot resolve " + m_session.host : Why(rc), false,
         nowus);
}

std::string CMqttClient::Why(int rc) const {
  if (!m_liberror.empty()) return Reason(m_liberror.c_str());
  return rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : Reason(mosquitto_strerror(rc));
}

void CMqttClient::OnConnect(int rc) {
  if (rc != 0) {
    // The broker closes the connection next; that disconnect is this failure's, not news.
    m_refused = true;
    Failed("refused", Reason(mosquitto_connack_string(rc)) + " (code " + std::to_string(rc) + ")",
           true, m_nowus);
    return;
  }
  m_schedule.OnConnected(m_nowus);
  m_lastwhy.clear();
  if (!m_session.commandtopic.empty())
    mosquitto_subscribe(m_mosq, nullptr, m_session.commandtopic.c_str(), 0);
  for (const SMqttMessage& message : m_session.greeting) Publish(message);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statewaiting = !m_state.empty();
  }
  PublishState();
  // Told once the greeting and the state are on their way: whoever then asks the broker finds
  // them.
  SetStatus("connected", "");
  m_log(LogLevel::Info, "MQTT: connected to " + m_broker);
}

void CMqttClient::OnDisconnect(int rc) {
  if (m_stopping) return;
  // Told twice (the callback, and the closed socket the pass finds) or after the failure itself
  // (a refusal, an attempt given up): no news.
  const CReconnectSchedule::Phase phase = m_schedule.State();
  if (phase == CReconnectSchedule::Phase::Waiting) return;
  if (m_refused) return;
  const std::string why = Why(rc);
  if (phase == CReconnectSchedule::Phase::Connected) {
    const int64_t waitus = m_schedule.OnFailed(m_nowus);
    SetStatus("connecting", why);
    m_log(LogLevel::Warning, "MQTT: lost the connection to " + m_broker + ": " + why +
                                 "; next attempt in " + Seconds(waitus));
    m_lastwhy.clear();
    return;
  }
  Failed("unreachable", why, false, m_nowus);
}

void CMqttClient::Failed(const std::string& state, const std::string& why, bool always,
                         int64_t nowus) {
  const int64_t waitus = m_schedule.OnFailed(nowus);
  SetStatus(state, why);
  const std::string text = state == "refused" ? "MQTT: refused by " + m_broker + ": " + why
                                              : "MQTT: cannot connect to " + m_broker + ": " + why;
  // The same failure again and again is one line; a refusal is told at every attempt.
  const bool news = always || why != m_lastwhy;
  m_lastwhy = why;
  m_log(news ? LogLevel::Warning : LogLevel::Debug, text + "; next attempt in " + Seconds(waitus));
}

void CMqttClient::OnMessage(const mosquitto_message* message) {
  if (!message || !message->topic || m_session.commandtopic != message->topic) return;
  // A retained command would be done again at every connection, long after it was meant.
  if (message->retain) {
    m_log(LogLevel::Debug, "MQTT: a retained command on " + m_session.commandtopic + " left alone");
    return;
  }
  const std::string why =
      m_oncommand(std::string(static_cast<const char*>(message->payload),
                              static_cast<size_t>(std::max(0, message->payloadlen))));
  if (!why.empty() && m_ignored.Take(m_nowus))
    m_log(LogLevel::Warning, "MQTT: ignored a command on " + m_session.commandtopic + ": " + why);
}

void CMqttClient::Publish(const SMqttMessage& message) {
  mosquitto_publish(m_mosq, nullptr, message.topic.c_str(),
                    static_cast<int>(message.payload.size()), message.payload.data(), 0, true);
}

void CMqttClient::PublishState() {
  if (m_schedule.State() != CReconnectSchedule::Phase::Connected || m_session.statetopic.empty() ||
      mosquitto_want_write(m_mosq))
    return;
  SMqttMessage message{m_session.statetopic, ""};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_statewaiting) return;
    message.payload = m_state;
    m_statewaiting = false;
  }
  Publish(message);
}

void CMqttClient::Farewell(int64_t deadlineus) {
  if (m_schedule.State() != CReconnectSchedule::Phase::Connected) return;
  for (const SMqttMessage& message : m_session.farewell) Publish(message);
  mosquitto_disconnect(m_mosq);
  // The library closes the socket once the disconnect request is written.
  for (int64_t nowus = GetTimeUs(); nowus < deadlineus && mosquitto_socket(m_mosq) >= 0;
       nowus = GetTimeUs()) {
    pollfd pfd{mosquitto_socket(m_mosq), POLLOUT, 0};
    poll(&pfd, 1, static_cast<int>((deadlineus - nowus + 999) / 1000));
    if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS) break;
  }
}

CMqttLink* TiravanedMqttLink(const SMqttSession& session, CMqttLink::FCommand oncommand,
                             CMqttLink::FLog log) {
  return new CMqttClient(session, std::move(oncommand), log);
}
