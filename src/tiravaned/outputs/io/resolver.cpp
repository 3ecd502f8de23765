/*
 * Tries the host as a numeric address first, which asks no name server, and gives only the rest to
 * a detached thread. Start leaves either a result in the resolver's own members, marked by
 * m_ready, or a Lookup shared with the thread; Take collects from whichever there is. The thread
 * never touches the resolver itself, so a late answer to a dropped lookup does no harm.
 */
#include "outputs/io/resolver.h"

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "uniquefd.h"

// Owned jointly by the resolver and its thread; whichever lets go last closes the pipe. The mutex
// guards done, addresses and error, while the descriptors are set before the thread starts and
// stay as they are.
struct CResolver::Lookup {
  std::mutex mutex;
  bool done = false;
  std::vector<SocketAddress> addresses;
  std::string error;
  CUniqueFd readfd;
  CUniqueFd writefd;
};

namespace {

// Returns the error text, empty on success.
std::string Resolve(const std::string& host, int port, int socktype, int flags,
                    std::vector<SocketAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
  if (rc != 0) return gai_strerror(rc);
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    SocketAddress address;
    std::copy_n(reinterpret_cast<const char*>(ai->ai_addr), ai->ai_addrlen,
                reinterpret_cast<char*>(&address.addr));
    address.len = ai->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(result);
  // LED controllers are mostly reachable over IPv4 only.
  std::stable_sort(addresses.begin(), addresses.end(),
                   [](const SocketAddress& a, const SocketAddress& b) {
                     // The sort is stable, so getaddrinfo's own preference survives within each
                     // group: v6a, v4a, v6b, v4b becomes v4a, v4b, v6a, v6b.
                     return a.addr.ss_family == AF_INET && b.addr.ss_family != AF_INET;
                   });
  return addresses.empty() ? "no address" : "";
}

}  // namespace

void CResolver::Start(const std::string& host, int port, int socktype) {
  m_lookup.reset();
  m_addresses.clear();
  m_error = Resolve(host, port, socktype, AI_NUMERICHOST, m_addresses);
  m_ready = m_error.empty();
  if (m_ready) return;

  auto lookup = std::make_shared<Lookup>();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Handed out through Take like a failed lookup: m_ready set, with no addresses and a reason.
    m_error = "cannot create a pipe";
    m_ready = true;
    return;
  }
  lookup->readfd.Reset(fds[0]);
  lookup->writefd.Reset(fds[1]);
  m_lookup = lookup;
  std::thread([lookup, host, port, socktype] {
    std::vector<SocketAddress> addresses;
    std::string error = Resolve(host, port, socktype, AI_ADDRCONFIG, addresses);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->addresses = std::move(addresses);
    lookup->error = std::move(error);
    lookup->done = true;
    // Written after done is set, so whoever the pipe wakes finds the result once the mutex is
    // free.
    char byte = 0;
    (void)!write(lookup->writefd.Get(), &byte, 1);
  }).detach();
}

int CResolver::PollFd() const { return m_lookup ? m_lookup->readfd.Get() : -1; }

bool CResolver::Take(std::vector<SocketAddress>& addresses, std::string& error) {
  if (m_lookup) {
    std::lock_guard<std::mutex> lock(m_lookup->mutex);
    if (!m_lookup->done) return false;
    m_addresses = std::move(m_lookup->addresses);
    m_error = std::move(m_lookup->error);
  } else if (!m_ready) {
    return false;
  }
  // Comes after the lock's scope has ended, since this may free the Lookup and its mutex with it.
  m_lookup.reset();
  m_ready = false;
  addresses = std::move(m_addresses);
  error = std::move(m_error);
  m_addresses.clear();
  m_error.clear();
  return true;
}
