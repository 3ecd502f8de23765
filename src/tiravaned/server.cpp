#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "log.h"
#include "numbers.h"
#include "outputs/factory.h"
#include "protocol.h"
#include "replies.h"
#include "request.h"
#include "timeutils.h"

namespace {

constexpr int64_t kFadeStepUs = 20000;
constexpr int64_t kFlushUs = 600000;

std::string AddressText(const sockaddr* address) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (address->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (address->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof(host));
    port = ntohs(in6->sin6_port);
  }
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

CServer::~CServer() {
  // Clients before the listener; outputs go last, with the members.
  m_clients.clear();
  if (m_listenfd >= 0) close(m_listenfd);
}

bool CServer::Setup(const SConfig& config, const std::string& filename, std::string& error) {
  m_silenceus = std::llround(config.daemon.silence * 1e6);
  m_fadeus = std::llround(config.daemon.fade * 1e6);
  m_maxclients = config.daemon.clients;
  m_nrlights = config.lights.size();
  m_lights.assign(m_nrlights * 3, 0);

  std::vector<Light> lights;
  auto layout = std::make_shared<SWebLayout>();
  for (const SLightConfig& light : config.lights) {
    lights.push_back({light.name, light.hstart, light.hend, light.vstart, light.vend});
    layout->lights.push_back({light.name, light.hstart, light.hend, light.vstart, light.vend});
  }
  m_lightsreply = FormatLights(lights);

  for (size_t o = 0; o < config.outputs.size(); o++) {
    const SOutputConfig& oc = config.outputs[o];
    SOutputSetup setup;
    setup.name = oc.name;
    setup.type = oc.type.value;
    setup.leds = oc.leds;
    setup.line = oc.line;
    setup.typeline = oc.type.line;
    setup.keys = oc.keys;
    CLedMap map(oc.leds, oc.order, oc.gamma);
    for (size_t l = 0; l < config.lights.size(); l++) {
      const SLightConfig& light = config.lights[l];
      if (light.output != o) continue;
      map.Map(l, light.first, light.last);
      setup.lights.push_back({light.name, light.first, light.last, light.hstart, light.hend,
                              light.vstart, light.vend});
    }
    int errorline = oc.line;
    std::string text;
    std::unique_ptr<COutput> output = CreateOutput(setup, text, errorline);
    if (!output) {
      error = filename + ":" + std::to_string(errorline) + ": " + text;
      return false;
    }
    layout->outputs.push_back({oc.name, oc.type.value, output->Target(), oc.leds});
    m_outputs.push_back({std::move(output), std::move(map), 0, 0, false, {}, 0, {}});
    if (oc.rate > 0) m_outputs.back().intervalus = std::llround(1e6 / oc.rate);
  }
  m_weblayout = std::move(layout);
  for (const SLightConfig& light : config.lights)
    Log(LogLevel::Debug, "light " + light.name + ": output " + config.outputs[light.output].name +
                             " LEDs " + std::to_string(light.first) + "-" +
                             std::to_string(light.last) + ", h " + FormatShortest(light.hstart) +
                             "-" + FormatShortest(light.hend) + ", v " +
                             FormatShortest(light.vstart) + "-" + FormatShortest(light.vend));
  return true;
}

void CServer::PublishTo(std::shared_ptr<CSnapshotBoard> board) {
  // At most 25 snapshots a second: live enough for the eye, a trifle for the loop.
  m_view = std::make_unique<CViewFeed>(std::move(board), 40000);
  m_view->Touch();
}

bool CServer::Listen(const std::string& host, int port, std::string& error) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host == "*" ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot listen on " + host + ":" + service + ": " + gai_strerror(rc);
    return false;
  }
  error = "cannot listen on " + host + ":" + service + ": no address";
  // With "*", IPv6 first, which takes IPv4 too.
  std::vector<addrinfo*> candidates;
  for (addrinfo* a = found; a; a = a->ai_next) candidates.push_back(a);
  std::stable_sort(candidates.begin(), candidates.end(), [](addrinfo* a, addrinfo* b) {
    return a->ai_family == AF_INET6 && b->ai_family != AF_INET6;
  });
  for (addrinfo* a : candidates) {
    int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int one = 1, zero = 0;
    // Reuse lets a restarted daemon take its port back while old connections linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (a->ai_family == AF_INET6 && host == "*")
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 64) != 0) {
      error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
      close(fd);
      continue;
    }
    m_listenfd = fd;
    break;
  }
  freeaddrinfo(found);
  if (m_listenfd < 0) return false;
  sockaddr_storage bound = {};
  socklen_t length = sizeof(bound);
  getsockname(m_listenfd, reinterpret_cast<sockaddr*>(&bound), &length);
  Log(LogLevel::Info, "listening on " + AddressText(reinterpret_cast<sockaddr*>(&bound)));
  return true;
}

void CServer::Run(const volatile sig_atomic_t* stop, const sigset_t& mask) {
  Emit(GetTimeUs());
  std::vector<pollfd> fds;
  while (!*stop) {
    int64_t nowus = GetTimeUs();
    Select(nowus);
    StepFade(nowus);
    if (m_changed) Emit(nowus);
    for (SOutputSlot& slot : m_outputs) {
      if (slot.pending && nowus >= slot.lastshowus + slot.intervalus) ShowSlot(slot, nowus);
      if (slot.output->NextTick() <= nowus) slot.output->Tick(nowus);
    }

    fds.clear();
    fds.push_back({m_listenfd, POLLIN, 0});
    size_t nrclients = m_clients.size();
    for (auto& client : m_clients)
      fds.push_back(
          {client->Fd(), static_cast<short>(POLLIN | (client->HasPending() ? POLLOUT : 0)), 0});
    for (SOutputSlot& slot : m_outputs)
      fds.push_back({slot.output->PollFd(), slot.output->PollEvents(), 0});
    fds.push_back({LogPollFd(), POLLOUT, 0});
    if (m_view) {
      m_view->Touch();
      if (m_view->Due(nowus)) m_view->Publish(Snapshot(), nowus);
    }

    int64_t deadline = NextDeadline();
    timespec timeout = {};
    timespec* wait = nullptr;
    if (deadline != std::numeric_limits<int64_t>::max()) {
      int64_t us = std::max<int64_t>(0, deadline - GetTimeUs());
      timeout.tv_sec = us / 1000000;
      timeout.tv_nsec = (us % 1000000) * 1000;
      wait = &timeout;
    }
    // The signal mask opens only inside ppoll: a stop request cannot slip in before the wait.
    int n = ppoll(fds.data(), fds.size(), wait, &mask);
    if (n < 0) {
      if (errno != EINTR) Log(LogLevel::Error, std::string("poll: ") + std::strerror(errno));
      continue;
    }
    nowus = GetTimeUs();
    // Clients are only added or removed between passes, so fds[1 + i] is m_clients[i].
    for (size_t i = 0; i < nrclients; i++) {
      CPeer& client = *m_clients[i];
      short revents = fds[1 + i].revents;
      if ((revents & POLLOUT) && !client.Flush()) client.Close("connection broken");
      if (!client.Closing() && (revents & (POLLIN | POLLHUP | POLLERR))) Serve(client, nowus);
    }
    for (size_t i = 0; i < m_outputs.size(); i++) {
      const pollfd& p = fds[1 + nrclients + i];
      if (p.fd >= 0 && p.revents) m_outputs[i].output->OnPoll(p.revents, nowus);
    }
    if (fds.back().revents) LogFlush();
    Reap(nowus);
    if (m_changed) Emit(nowus);
    // A few per pass, so that a storm of connections cannot starve the served clients.
    if (fds[0].revents & POLLIN)
      for (int i = 0; i < 16; i++)
        if (!Accept()) break;
  }
}

bool CServer::Accept() {
  sockaddr_storage peer = {};
  socklen_t length = sizeof(peer);
  int fd = accept4(m_listenfd, reinterpret_cast<sockaddr*>(&peer), &length,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
      Log(LogLevel::Warning, std::string("accept: ") + std::strerror(errno));
    return false;
  }
  auto client = std::make_unique<CPeer>(
      fd, m_nextid++, AddressText(reinterpret_cast<sockaddr*>(&peer)), LineLimit(m_nrlights));
  if (m_clients.size() >= m_maxclients) {
    Log(LogLevel::Warning, "client " + std::to_string(client->Id()) + " from " + client->Address() +
                               " refused: already " + std::to_string(m_clients.size()) +
                               " clients");
    client->Reply(FormatError("too many clients"));
    client->Flush();
    return true;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  Log(LogLevel::Info,
      "client " + std::to_string(client->Id()) + " connected from " + client->Address());
  m_clients.push_back(std::move(client));
  return true;
}

void CServer::Serve(CPeer& client, int64_t nowus) {
  CPeer::ReadResult result = client.Read();
  std::string line;
  while (!client.Closing()) {
    CLineBuffer::Result next = client.Input().Next(line);
    if (next == CLineBuffer::Result::NoLine) break;
    if (next == CLineBuffer::Result::TooLong) {
      client.Reply(FormatError("line too long"));
      client.Flush();
      client.Close("line too long");
      break;
    }
    Handle(client, line, nowus);
    if (client.Pending() > CPeer::kMaxPending) {
      // Give the socket a chance before judging the client.
      if (!client.Flush())
        client.Close("connection broken");
      else if (client.Pending() > CPeer::kMaxPending)
        client.Close("it does not read its replies");
    }
  }
  if (client.Closing()) return;
  if (result == CPeer::ReadResult::Closed) {
    // Send what is answered; the kernel delivers it after the close.
    client.Flush();
    client.Close("disconnected");
    return;
  }
  if (!client.Flush()) client.Close("connection broken");
}

void CServer::Handle(CPeer& client, const std::string& line, int64_t nowus) {
  SRequest request = ParseRequest(line, m_nrlights);
  SSession& session = client.Session();
  if (request.type == RequestType::Empty) return;
  if (!session.hello && request.type != RequestType::Hello) {
    client.Reply(FormatError("hello expected"));
    return;
  }
  if (!request.error.empty()) {
    client.Reply(FormatError(request.error));
    return;
  }
  switch (request.type) {
    case RequestType::Hello:
      session.hello = true;
      client.Reply(FormatHello());
      break;
    case RequestType::Lights:
      client.Reply(m_lightsreply);
      break;
    case RequestType::Priority:
      session.priority = request.number;
      client.Reply(FormatOk());
      Select(nowus);
      break;
    case RequestType::Rgb: {
      if (!session.source) {
        session.source = true;
        session.sourcesince = ++m_sequence;
      }
      session.lastrgbus = nowus;
      session.colours = std::move(request.rgb);
      session.frames++;
      m_framesreceived++;
      Select(nowus);
      if (m_shown == &client) {
        m_lights = session.colours;
        m_changed = true;
      }
      // Frames without sync are shown once per pass, so only the newest of a burst goes out.
      if (request.number == 1) {
        if (m_changed) Emit(nowus);
        client.Reply(FormatOk());
      }
      break;
    }
    case RequestType::Ping:
      client.Reply(FormatPing(m_shown == &client));
      break;
    case RequestType::Empty:
    case RequestType::Unknown:
      break;
  }
}

void CServer::Reap(int64_t nowus) {
  // Select first: it passes over closing clients, so none of them stays shown.
  Select(nowus);
  for (auto it = m_clients.begin(); it != m_clients.end();) {
    CPeer& client = **it;
    if (!client.Closing()) {
      ++it;
      continue;
    }
    Log(LogLevel::Info,
        "client " + std::to_string(client.Id()) + " dropped: " + client.CloseReason());
    it = m_clients.erase(it);
  }
}

void CServer::Select(int64_t nowus) {
  CPeer* best = nullptr;
  for (auto& owned : m_clients) {
    CPeer& client = *owned;
    SSession& session = client.Session();
    if (session.source && (client.Closing() || nowus - session.lastrgbus >= m_silenceus)) {
      session.source = false;
      if (!client.Closing())
        Log(LogLevel::Debug, "client " + std::to_string(client.Id()) + " fell silent");
    }
    if (!session.source) continue;
    const SSession* top = best ? &best->Session() : nullptr;
    if (!top || session.priority < top->priority ||
        (session.priority == top->priority && session.sourcesince < top->sourcesince))
      best = &client;
  }
  if (best == m_shown) return;
  m_shown = best;
  if (best) {
    Log(LogLevel::Info, "client " + std::to_string(best->Id()) + " (priority " +
                            std::to_string(best->Session().priority) + ") shows the lights");
    m_fading = false;
    m_lights = best->Session().colours;
    m_changed = true;
    return;
  }
  Log(LogLevel::Info, "no source: fading to black");
  m_fading = true;
  m_fadefrom = m_lights;
  m_fadestartus = nowus;
  m_nextfadeus = m_fadeus > 0 ? nowus + kFadeStepUs : nowus;
  StepFade(nowus);
}

void CServer::StepFade(int64_t nowus) {
  if (!m_fading || nowus < m_nextfadeus) return;
  double left = m_fadeus > 0 ? 1.0 - static_cast<double>(nowus - m_fadestartus) / m_fadeus : 0.0;
  if (left <= 0.0) {
    left = 0.0;
    m_fading = false;
  }
  for (size_t i = 0; i < m_lights.size(); i++)
    m_lights[i] = static_cast<uint8_t>(std::lround(m_fadefrom[i] * left));
  m_nextfadeus = nowus + kFadeStepUs;
  m_changed = true;
}

void CServer::Emit(int64_t nowus) {
  m_changed = false;
  for (SOutputSlot& slot : m_outputs) {
    slot.frame = slot.map.Render(m_lights);
    slot.pending = true;
    if (slot.intervalus == 0 || nowus >= slot.lastshowus + slot.intervalus) ShowSlot(slot, nowus);
  }
}

void CServer::ShowSlot(SOutputSlot& slot, int64_t nowus) {
  slot.output->Show(slot.frame, nowus);
  slot.lastshowus = nowus;
  slot.pending = false;
  slot.shown++;
  if (m_view) slot.sent = slot.frame;
}

int64_t CServer::NextDeadline() const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  for (const auto& client : m_clients) {
    const SSession& session = client->Session();
    if (session.source) deadline = std::min(deadline, session.lastrgbus + m_silenceus);
  }
  if (m_fading) deadline = std::min(deadline, m_nextfadeus);
  for (const SOutputSlot& slot : m_outputs) {
    if (slot.pending) deadline = std::min(deadline, slot.lastshowus + slot.intervalus);
    deadline = std::min(deadline, slot.output->NextTick());
  }
  if (m_view) deadline = std::min(deadline, m_view->NextDeadline());
  return deadline;
}

SWebSnapshot CServer::Snapshot() const {
  SWebSnapshot snapshot;
  snapshot.layout = m_weblayout;
  snapshot.lights = m_lights;
  snapshot.framesreceived = m_framesreceived;
  for (const SOutputSlot& slot : m_outputs) {
    SWebOutput output;
    // The colours the LEDs show: the bytes sent, read back through the channel order.
    output.leds = slot.map.Unorder(slot.sent);
    output.leds.resize(static_cast<size_t>(slot.output->LedCount()) * 3);
    const SOutputStatus& status = slot.output->Status();
    output.state = OutputStateName(status.state);
    output.error = status.error;
    output.errors = status.errors;
    output.frames = slot.shown;
    snapshot.outputs.push_back(std::move(output));
  }
  for (const auto& client : m_clients) {
    const SSession& session = client->Session();
    snapshot.clients.push_back({client->Id(), client->Address(), session.priority,
                                m_shown == client.get(), 0.0, session.frames});
  }
  return snapshot;
}

void CServer::Shutdown() {
  m_clients.clear();
  m_shown = nullptr;
  int64_t nowus = GetTimeUs();
  for (SOutputSlot& slot : m_outputs)
    slot.output->Show(std::vector<uint8_t>(slot.output->LedCount() * 3, 0), nowus);
  // One budget for all outputs, so that a stop takes well under a second however many stall.
  const int64_t endus = nowus + kFlushUs;
  for (SOutputSlot& slot : m_outputs) slot.output->Flush(std::max<int64_t>(0, endus - GetTimeUs()));
  Log(LogLevel::Info, "lights off, exiting");
}
