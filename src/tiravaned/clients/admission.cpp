#include "clients/admission.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "log.h"
#include "replies.h"

namespace {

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

CAdmission::~CAdmission() {
  if (m_listenfd >= 0) close(m_listenfd);
}

void CAdmission::Setup(size_t maxpeers, size_t maxline, const CAllowList& allow) {
  m_maxpeers = maxpeers;
  m_maxline = maxline;
  m_allow = allow;
}

bool CAdmission::Listen(const std::string& host, int port, std::string& error) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host == "*" ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot listen on " + host + ":" + service + ": " + gai_strerror(rc);
    return false;
  }
  error = "cannot listen on " + host + ":" + service + ": no address";
  // With "*", IPv6 first, which takes IPv4 too. A name such as localhost binds IPv4 first, the
  // family that clients reach by default.
  std::vector<addrinfo*> candidates;
  for (addrinfo* a = found; a; a = a->ai_next) candidates.push_back(a);
  const int preferred = host == "*" ? AF_INET6 : AF_INET;
  std::stable_sort(candidates.begin(), candidates.end(), [preferred](addrinfo* a, addrinfo* b) {
    return a->ai_family == preferred && b->ai_family != preferred;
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

int64_t CAdmission::NextDeadline(int64_t nowus) const {
  return nowus < m_restuntilus ? m_restuntilus : std::numeric_limits<int64_t>::max();
}

bool CAdmission::Accept(size_t peers, std::unique_ptr<CPeer>& admitted, int64_t nowus) {
  admitted.reset();
  sockaddr_storage address = {};
  socklen_t length = sizeof(address);
  int fd = accept4(m_listenfd, reinterpret_cast<sockaddr*>(&address), &length,
                   SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      // The connection stays queued and the listener readable: trying again at once would
      // only spin. One line for the whole shortage.
      if (!m_exhausted)
        Log(LogLevel::Warning, std::string("accept: ") + std::strerror(errno) +
                                   ": taking no connections until descriptors are free");
      m_exhausted = true;
      m_restuntilus = nowus + kRestUs;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      Log(LogLevel::Warning, std::string("accept: ") + std::strerror(errno));
    }
    return false;
  }
  if (m_exhausted) {
    m_exhausted = false;
    Log(LogLevel::Info, "taking connections again");
  }
  const sockaddr* from = reinterpret_cast<const sockaddr*>(&address);
  if (!m_allow.Allows(from)) {
    close(fd);
    if (m_log.Take(CConnectionLog::kNotAllowed, nowus))
      Log(LogLevel::Warning, "connection from " + AddressText(from) + " closed: not allowed");
    return true;
  }
  auto peer = std::make_unique<CPeer>(fd, m_nextid++, AddressText(from), m_maxline, nowus);
  if (peers >= m_maxpeers) {
    if (m_log.Take(CConnectionLog::kRefused, nowus))
      Log(LogLevel::Warning, "client " + std::to_string(peer->Id()) + " from " + peer->Address() +
                                 " refused: already " + std::to_string(peers) + " clients");
    peer->Reply(FormatError("too many clients"));
    peer->Flush();
    return true;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (m_log.Take(CConnectionLog::kConnected, nowus))
    Log(LogLevel::Info,
        "client " + std::to_string(peer->Id()) + " connected from " + peer->Address());
  admitted = std::move(peer);
  return true;
}
