#include "connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  // "[::1]" as in a URL is taken for the literal inside the brackets.
  const bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
  const std::string host = bracketed ? address.substr(1, address.size() - 2) : address;
  m_peer = HostPortText(host, port);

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
    int err = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        short revents = 0;
        const int w = WaitFor(fd, POLLOUT, deadlineus, &revents);
        socklen_t len = sizeof(err);
        if (w == 0) {
          err = ETIMEDOUT;
        } else if (w < 0) {
          err = errno;
        } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
          err = errno;
        }
      }
    }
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
