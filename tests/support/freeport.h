// Sockets and ports on 127.0.0.1 that the kernel picks, for the receivers and servers a test or
// benchmark starts.
#ifndef TIRAVANE_TESTS_FREEPORT_H
#define TIRAVANE_TESTS_FREEPORT_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of type (SOCK_DGRAM or SOCK_STREAM, with flags such as SOCK_NONBLOCK) bound to
// 127.0.0.1 on a free port, which port is set to; port is 0 when binding failed. The caller owns
// the descriptor (-1 when there is none).
inline int BindLoopback(int type, int& port) {
  port = 0;
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  return fd;
}

// A port of type that was free a moment ago (0 when none).
inline int FreePort(int type) {
  int port = 0;
  const int fd = BindLoopback(type, port);
  if (fd >= 0) close(fd);
  return port;
}

inline int FreeTcpPort() { return FreePort(SOCK_STREAM); }

#endif
