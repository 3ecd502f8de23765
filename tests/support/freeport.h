// A TCP port that was free on 127.0.0.1 a moment ago, for a server a test starts (0 when none).
#ifndef TIRAVANE_TESTS_FREEPORT_H
#define TIRAVANE_TESTS_FREEPORT_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline int FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

#endif
