/*
 * Both users start from a loopback socket on a port the kernel picks: CListener keeps it open and
 * listens, FreePort closes it and returns only the number.
 */
#include "listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds a new socket to 127.0.0.1 port 0; returns it and its port, or -1.
int BindLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  // bind with port 0 picks the port, and getsockname reads it back into a.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

CListener::CListener() {
  int port = 0;
  m_fd = BindLoopback(&port);
  // The port is stored only once listen succeeds, so Ok() is false after any failure, while the
  // destructor still closes a socket that was bound.
  if (m_fd >= 0 && listen(m_fd, 16) == 0) m_port = port;
}

CListener::~CListener() {
  if (m_fd >= 0) close(m_fd);
}

int FreePort() {
  int port = 0;
  const int fd = BindLoopback(&port);
  if (fd < 0) return -1;
  close(fd);
  return port;
}
