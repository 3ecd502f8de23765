#include "connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "protocol.h"
#include "textutils.h"
#include "timeutils.h"

namespace {

// Waits for events on fd until deadlineus; 1 when they came, 0 on time-out, -1 on error.
int WaitFor(int fd, short events, int64_t deadlineus, short* revents) {
  for (;;) {
    const int64_t left = deadlineus - GetTimeUs();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    // Round up so that a wait never spins on a zero time-out before the deadline.
    const int ms = static_cast<int>(std::min<int64_t>((left + 999) / 1000, 1 << 30));
    const int n = poll(&p, 1, ms);
    if (n > 0) {
      *revents = p.revents;
      return 1;
    }
    if (n < 0 && errno != EINTR) return -1;
  }
}

// Connects the non-blocking fd to address, waiting until deadlineus at most: 0, or why not.
int ConnectWithin(int fd, const sockaddr* address, socklen_t length, int64_t deadlineus) {
  if (connect(fd, address, length) == 0) return 0;
  int err = errno;
  if (err != EINPROGRESS) return err;
  short revents = 0;
  const int w = WaitFor(fd, POLLOUT, deadlineus, &revents);
  socklen_t len = sizeof(err);
  if (w == 0) return ETIMEDOUT;
  if (w < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// The Unix stream socket at path, connected before deadlineus: its descriptor, or -1 with
// *why set.
int ConnectLocal(const std::string& path, int64_t deadlineus, int* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    *why = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = errno;
    return -1;
  }
  *why =
      ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address), deadlineus);
  if (*why == 0) return fd;
  close(fd);
  return -1;
}

// A host that stands for this machine's loopback: a daemon there may have a local socket too.
bool IsLoopbackHost(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return ntohl(v4.s_addr) >> 24 == 127;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return host == "localhost";
}

// A folder where nobody but its owner can have put a socket: a directory itself (no link to
// one) that neither its group nor others may write to; with mine, owned by this user too.
bool IsTrustedFolder(const char* folder, bool mine) {
  struct stat st {};
  return folder && folder[0] == '/' && lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (!mine || st.st_uid == geteuid());
}

// The local socket of the daemon on this machine's port, when one answers before deadlineus:
// the user's own daemon's (XDG_RUNTIME_DIR), then the system daemon's. Its descriptor, or -1.
int ConnectLocalDaemon(int port, int64_t deadlineus) {
  const char* user = std::getenv("XDG_RUNTIME_DIR");
  const std::pair<const char*, bool> folders[] = {{user, true}, {kSystemSocketDir, false}};
  for (const auto& [folder, mine] : folders) {
    if (!IsTrustedFolder(folder, mine)) continue;
    int why = 0;
    const int fd =
        ConnectLocal(std::string(folder) + "/" + LocalSocketName(port), deadlineus, &why);
    if (fd >= 0) return fd;
  }
  return -1;
}

}  // namespace

CConnection::~CConnection() { Close(); }

void CConnection::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_input.clear();
}

bool CConnection::Open(const std::string& address, int port, int64_t deadlineus,
                       std::string* error) {
  Close();
  if (!address.empty() && address.front() == '/') {
    m_peer = address;
    int why = 0;
    m_fd = ConnectLocal(address, deadlineus, &why);
    if (m_fd < 0) *error = "cannot connect to " + m_peer + ": " + std::strerror(why);
    return m_fd >= 0;
  }
  // "[::1]" as in a URL is taken for the literal inside the brackets.
  const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
  const std::string host = bracketed ? address.substr(1, address.size() - 2) : address;
  m_peer = HostPortText(host, port);
  // A daemon on this machine is reached more cheaply on its local socket; without one that
  // answers, over TCP as asked.
  if (IsLoopbackHost(host)) {
    m_fd = ConnectLocalDaemon(port, deadlineus);
    if (m_fd >= 0) return true;
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (gai != 0) {
    *error = "cannot connect to " + m_peer + ": " +
             (gai == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(gai));
    return false;
  }

  int lasterror = ETIMEDOUT;
  for (addrinfo* a = found; a && m_fd < 0; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lasterror = errno;
      continue;
    }
    const int err = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, deadlineus);
    if (err != 0) {
      lasterror = err;
      close(fd);
      if (err == ETIMEDOUT) break;
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    m_fd = fd;
  }
  freeaddrinfo(found);
  if (m_fd < 0) {
    *error = "cannot connect to " + m_peer + ": " + std::strerror(lasterror);
    return false;
  }
  return true;
}

bool CConnection::Fail(const std::string& text, std::string* error) {
  *error = text;
  Close();
  return false;
}

bool CConnection::Write(const char* data, size_t size, int64_t deadlineus, std::string* error) {
  if (m_fd < 0) {
    *error = "not connected to tiravaned";
    return false;
  }
  while (size > 0) {
    const ssize_t n = send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return Fail("connection to tiravaned at " + m_peer + " lost: " + std::strerror(errno), error);
    }
    // The daemon does not read: wait for room, but no longer than the time-out.
    short revents = 0;
    const int w = WaitFor(m_fd, POLLOUT, deadlineus, &revents);
    if (w == 0) {
      return Fail("tiravaned at " + m_peer + " takes no data: time-out while sending", error);
    }
    if (w < 0) {
      return Fail("connection to tiravaned at " + m_peer + " lost: " + std::strerror(errno), error);
    }
  }
  return true;
}

bool CConnection::Receive(std::string* error) {
  char buf[16384];
  for (;;) {
    const ssize_t n = recv(m_fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) {
      m_input.append(buf, static_cast<size_t>(n));
      if (m_input.size() > kMinLineLimit && m_input.find('\n') == std::string::npos) {
        return Fail("tiravaned at " + m_peer + " sent a line longer than " +
                        std::to_string(kMinLineLimit) + " bytes",
                    error);
      }
      return true;
    }
    if (n == 0) {
      *error = "tiravaned at " + m_peer + " closed the connection";
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    *error = "connection to tiravaned at " + m_peer + " lost: " + std::strerror(errno);
    return false;
  }
}

bool CConnection::Poll(std::string* error) {
  if (m_fd < 0) {
    *error = "not connected to tiravaned";
    return false;
  }
  for (;;) {
    const size_t before = m_input.size();
    if (!Receive(error)) {
      Close();
      return false;
    }
    if (m_input.size() == before) return true;
  }
}

bool CConnection::HasLine() const { return m_input.find('\n') != std::string::npos; }

bool CConnection::ReadLine(std::string* line, int64_t deadlineus, std::string* error) {
  if (m_fd < 0) {
    *error = "not connected to tiravaned";
    return false;
  }
  for (;;) {
    const size_t end = m_input.find('\n');
    if (end != std::string::npos) {
      const size_t len = end > 0 && m_input[end - 1] == '\r' ? end - 1 : end;
      line->assign(m_input, 0, len);
      m_input.erase(0, end + 1);
      return true;
    }
    short revents = 0;
    const int w = WaitFor(m_fd, POLLIN, deadlineus, &revents);
    if (w == 0) {
      return Fail("tiravaned at " + m_peer + " did not answer: time-out", error);
    }
    if (w < 0) {
      return Fail("connection to tiravaned at " + m_peer + " lost: " + std::strerror(errno), error);
    }
    // Lines that came before the end of the stream are still answers.
    if (!Receive(error) && !HasLine()) {
      Close();
      return false;
    }
  }
}
