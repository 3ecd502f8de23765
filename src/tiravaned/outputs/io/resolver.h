// CResolver: turns a host and port into socket addresses without blocking the event loop.
// Numeric addresses are taken at once; names are looked up on a short-lived thread that makes a
// pipe readable when it is done. A lookup still running when it is dropped finishes on its own
// thread and frees its state there.
#ifndef TIRAVANED_OUTPUTS_IO_RESOLVER_H
#define TIRAVANED_OUTPUTS_IO_RESOLVER_H

#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

class CResolver {
 public:
  CResolver() = default;
  CResolver(const CResolver&) = delete;
  CResolver& operator=(const CResolver&) = delete;

  // Starts a lookup, dropping any that runs. socktype: SOCK_DGRAM or SOCK_STREAM.
  void Start(const std::string& host, int port, int socktype);
  bool Busy() const { return m_lookup != nullptr || m_ready; }
  // Readable once a name lookup has ended; -1 while none runs.
  int PollFd() const;
  // True once the started lookup has ended, with its addresses (IPv4 first) or, when there are
  // none, the reason in error; the resolver is then idle again.
  bool Take(std::vector<SocketAddress>& addresses, std::string& error);

  struct Lookup;

 private:
  std::shared_ptr<Lookup> m_lookup;
  // A numeric address needs no thread: its result waits here.
  bool m_ready = false;
  std::vector<SocketAddress> m_addresses;
  std::string m_error;
};

#endif
