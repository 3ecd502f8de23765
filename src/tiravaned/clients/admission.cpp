/*
 * Opens the TCP and local listening sockets and decides, one connection per call of Accept, who
 * becomes a peer. A connection passes the allow list first, then the limit on peers, where the
 * caller's makeroom may still free a place; the one that passes both is handed out. Setup supplies
 * the limits and the list that Accept reads, so it belongs before the first Accept. When
 * descriptors run out, Accept notes a time to rest until, which NextDeadline reports to the
 * caller.
 */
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

#include "listensocket.h"
#include "log.h"
#include "replies.h"

namespace {

// How a peer on the local socket is named in logs and the state: "local:PID", its process (as
// the kernel saw it connect) in the place of a port, so that Host() is "local" for all of them.
std::string LocalPeerText(int fd) {
  ucred credentials = {};
  socklen_t length = sizeof(credentials);
  // When the kernel gives no credentials, the name becomes "local:?" and the connection is still
  // handled.
  const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
  return "local:" + (known ? std::to_string(credentials.pid) : std::string("?"));
}

// A local peer may come in where a loopback one may.
bool AllowsLoopback(const CAllowList& allow) {
  // A local socket has no IP address to look up, so both loopback addresses are tried, and either
  // one being allowed is enough.
  sockaddr_in v4 = {};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 v6 = {};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  return allow.Allows(reinterpret_cast<const sockaddr*>(&v4)) ||
         allow.Allows(reinterpret_cast<const sockaddr*>(&v6));
}

}  // namespace

CAdmission::~CAdmission() {
  if (m_listenfd >= 0) close(m_listenfd);
}

void CAdmission::Setup(size_t maxpeers, size_t maxline, size_t readchunk, const CAllowList& allow) {
  m_maxpeers = maxpeers;
  m_maxline = maxline;
  m_readchunk = readchunk;
  m_allow = allow;
}

bool CAdmission::Listen(const std::string& host, int port, std::string& error) {
  m_listenfd = OpenListenSocket(host, port, 64, error);
  if (m_listenfd < 0) return false;
  sockaddr_storage bound = {};
  socklen_t length = sizeof(bound);
  // Asks the socket for its address instead of using port, since binding to port 0 lets the kernel
  // choose one.
  getsockname(m_listenfd, reinterpret_cast<sockaddr*>(&bound), &length);
  m_port = SocketPort(reinterpret_cast<const sockaddr*>(&bound));
  Log(LogLevel::Info, "listening on " + SocketAddressText(reinterpret_cast<sockaddr*>(&bound)));
  return true;
}

bool CAdmission::ListenLocal(const std::string& path, std::string& error) {
  if (!m_local.Open(path, 64, error)) return false;
  Log(LogLevel::Info, "listening on " + path);
  return true;
}

int64_t CAdmission::NextDeadline(int64_t nowus) const {
  // The largest value means that there is nothing to wait for; it lets a caller take the minimum
  // of several deadlines.
  return nowus < m_restuntilus ? m_restuntilus : std::numeric_limits<int64_t>::max();
}

bool CAdmission::Accept(int listener, size_t peers, std::unique_ptr<CPeer>& admitted, int64_t nowus,
                        const std::function<bool(const std::string& host)>& makeroom) {
  // Cleared first, so that each return but the last leaves it empty.
  admitted.reset();
  sockaddr_storage address = {};
  socklen_t length = sizeof(address);
  int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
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
      // Having nothing to accept, a signal, or a connection dropped before it was taken is
      // ordinary and passes without a log line.
      Log(LogLevel::Warning, std::string("accept: ") + std::strerror(errno));
    }
    return false;
  }
  // The first accept that succeeds ends the shortage, which makes the next one log its warning
  // again.
  if (m_exhausted) {
    m_exhausted = false;
    Log(LogLevel::Info, "taking connections again");
  }
  const sockaddr* from = reinterpret_cast<const sockaddr*>(&address);
  const bool local = from->sa_family == AF_UNIX;
  const std::string text = local ? LocalPeerText(fd) : SocketAddressText(from);
  if (local ? !AllowsLoopback(m_allow) : !m_allow.Allows(from)) {
    // No peer has been made for fd yet, so it is closed by hand.
    close(fd);
    if (m_log.Take(CConnectionLog::kNotAllowed, nowus))
      Log(LogLevel::Warning, "connection from " + text + " closed: not allowed");
    // True although nobody was admitted: a connection was taken from the queue, and more may be
    // waiting.
    return true;
  }
  // Made before the limit is checked, because a refusal needs the peer to name and answer it. A
  // refused client therefore uses up an id too.
  auto peer = std::make_unique<CPeer>(fd, m_nextid++, text, m_maxline, m_readchunk, nowus);
  // makeroom is asked only when all places are taken: with a limit of 64, the call with peers at
  // 64 is the first to need it.
  if (peers >= m_maxpeers && !makeroom(peer->Host())) {
    if (m_log.Take(CConnectionLog::kRefused, nowus))
      Log(LogLevel::Warning, "client " + std::to_string(peer->Id()) + " from " + peer->Address() +
                                 " refused: already " + std::to_string(peers) + " clients");
    peer->Reply(FormatError("too many clients"));
    // Sends the reply now, as the peer is destroyed on return and gets no later chance to write.
    peer->Flush();
    return true;
  }
  int one = 1;
  // Turns off the delaying of small TCP packets, so short replies leave at once; a local socket
  // has no such option.
  if (!local) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (m_log.Take(CConnectionLog::kConnected, nowus))
    Log(LogLevel::Info,
        "client " + std::to_string(peer->Id()) + " connected from " + peer->Address());
  admitted = std::move(peer);
  return true;
}
