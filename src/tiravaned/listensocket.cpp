/*
 * Opens the daemon's listening TCP sockets and writes socket addresses as text. OpenListenSocket
 * resolves the host through LookUpListenHost, puts the preferred family first and keeps the first
 * candidate that both binds and listens. SocketAddressText and SocketPort read an address of
 * either IP family.
 */
#include "listensocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "textutils.h"

bool IsEveryAddress(const std::string& host) { return host == "*"; }

int LookUpListenHost(const std::string& host, int port, addrinfo*& found) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  found = nullptr;
  const std::string service = std::to_string(port);
  // A null host together with AI_PASSIVE yields the wildcard addresses.
  return getaddrinfo(IsEveryAddress(host) ? nullptr : host.c_str(), service.c_str(), &hints,
                     &found);
}

int OpenListenSocket(const std::string& host, int port, int backlog, std::string& error) {
  const std::string cannot = "cannot listen on " + HostPortText(host, port) + ": ";
  addrinfo* found = nullptr;
  const int rc = LookUpListenHost(host, port, found);
  if (rc != 0) {
    error = cannot + gai_strerror(rc);
    return -1;
  }
  // Stands when no socket could be created; a failed bind or listen replaces it, so the last such
  // failure is reported. The text remains after a success too, so callers go by the returned
  // descriptor.
  error = cannot + "no address";
  const bool everywhere = IsEveryAddress(host);
  std::vector<addrinfo*> candidates;
  for (addrinfo* a = found; a; a = a->ai_next) candidates.push_back(a);
  const int preferred = everywhere ? AF_INET6 : AF_INET;
  // The stable sort keeps getaddrinfo's own order within each family; the other family remains as
  // a fallback.
  std::stable_sort(candidates.begin(), candidates.end(), [preferred](addrinfo* a, addrinfo* b) {
    return a->ai_family == preferred && b->ai_family != preferred;
  });
  int listenfd = -1;
  for (addrinfo* a : candidates) {
    const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int one = 1, zero = 0;
    // Reuse lets a restarted daemon take its port back while old connections linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The system's default may keep IPv4 off an IPv6 socket, and the option has to be set before
    // bind. A named host keeps the default.
    if (a->ai_family == AF_INET6 && everywhere)
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
      // The text is made before close, which may overwrite errno.
      error = cannot + std::strerror(errno);
      close(fd);
      continue;
    }
    listenfd = fd;
    break;
  }
  // The candidates point into this list, so it must outlive the loop.
  freeaddrinfo(found);
  return listenfd;
}

std::string SocketAddressText(const sockaddr* address) {
  // Remains "?" for a family that is neither IPv4 nor IPv6.
  char host[INET6_ADDRSTRLEN] = "?";
  if (address->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof(host));
  } else if (address->sa_family == AF_INET6) {
    // A mapped address holds its IPv4 part in the last four of its 16 bytes, hence the offset 12.
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    // An IPv4 peer on the dual-stack socket is written as the IPv4 address it is.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof(host));
    else
      inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof(host));
  }
  return HostPortText(host, SocketPort(address));
}

int SocketPort(const sockaddr* address) {
  if (address->sa_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}
