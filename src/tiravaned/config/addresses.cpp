/*
 * Splits address settings into host and port, tests by lookup whether configured hosts resolve,
 * and derives the path of the local socket. A listen or web host that fails gives false and an
 * error, while output and broker hosts only give warning texts. The lookups can wait on name
 * resolution, so these calls may block.
 */
#include "config/addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

#include "listensocket.h"
#include "numbers.h"
#include "protocol.h"

// The result says whether the text was valid; daemon.web says whether web is on. They differ for
// "off".
bool ParseWebAddress(const std::string& text, SDaemonConfig& daemon) {
  if (text == "off") {
    daemon.web = false;
    return true;
  }
  daemon.web = ParseListenAddress(text, daemon.webhost, daemon.webport);
  return daemon.web;
}

// IPv6 needs brackets: "[::1]:80" gives ::1 and 80, while "::1:80" is refused as ambiguous. host
// stays untouched on failure.
bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string address = text.substr(0, colon);
  if (address.front() == '[') {
    if (address.size() < 3 || address.back() != ']') return false;
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string::npos) {
    return false;
  }
  for (char c : address)
    if (c <= ' ' || c > '~') return false;
  if (!ParseInt(text.substr(colon + 1), 0, 65535, port)) return false;
  host = address;
  return true;
}

namespace {

bool CheckHost(const std::string& key, const std::string& host, int line,
               const std::string& filename, std::string& error) {
  // Listening on every address needs no name resolved.
  if (IsEveryAddress(host)) return true;
  addrinfo* found = nullptr;
  const int rc = LookUpListenHost(host, 0, found);
  if (rc == 0) {
    // Only the success of the lookup counts, so the list is freed unused.
    freeaddrinfo(found);
    return true;
  }
  error = filename + ":" + std::to_string(line) + ": cannot resolve " + key + " host " + host +
          ": " + gai_strerror(rc);
  return false;
}

}  // namespace

bool CheckListenHost(const SConfig& config, const std::string& filename, std::string& error) {
  const SDaemonConfig& daemon = config.daemon;
  return CheckHost("listen", daemon.listenhost, daemon.listenline, filename, error);
}

bool CheckWebHost(const SConfig& config, const std::string& filename, std::string& error) {
  const SDaemonConfig& daemon = config.daemon;
  // With web off its host is not looked up at all.
  return !daemon.web || CheckHost("web", daemon.webhost, daemon.webline, filename, error);
}

std::vector<std::string> OutputHostWarnings(const SConfig& config, const std::string& filename) {
  std::vector<std::string> warnings;
  for (const SOutputConfig& output : config.outputs) {
    auto host = output.keys.find("host");
    // An output without a host, or with an empty one, has nothing to resolve.
    if (host == output.keys.end() || host->second.value.empty()) continue;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    // One socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host->second.value.c_str(), nullptr, &hints, &found);
    if (rc == 0) {
      freeaddrinfo(found);
      continue;
    }
    warnings.push_back(filename + ":" + std::to_string(host->second.line) + ": output " +
                       output.name + ": cannot resolve host " + host->second.value + ": " +
                       gai_strerror(rc));
  }
  return warnings;
}

std::string MqttHostWarning(const SConfig& config, const std::string& filename) {
  const SMqttConfig& mqtt = config.mqtt;
  std::string warning;
  // CheckHost writes its message into warning; an empty result means there is nothing to report.
  if (mqtt.on && !CheckHost("broker", mqtt.host, mqtt.brokerline, filename, warning))
    return warning;
  return "";
}

bool IsBeyondLoopback(const std::string& host) {
  addrinfo* found = nullptr;
  // A host that cannot be resolved counts as beyond loopback, the cautious answer.
  if (IsEveryAddress(host) || LookUpListenHost(host, 0, found) != 0) return true;
  // A name may stand for several addresses: loopback only when every one is.
  bool beyond = false;
  for (const addrinfo* a = found; a && !beyond; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const in_addr& v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      beyond = (ntohl(v4.s_addr) >> 24) != 127;
    } else if (a->ai_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
      beyond = IN6_IS_ADDR_V4MAPPED(&v6) ? v6.s6_addr[12] != 127 : !IN6_IS_ADDR_LOOPBACK(&v6);
    } else {
      beyond = true;
    }
  }
  freeaddrinfo(found);
  return beyond;
}

std::string LocalSocketPath(const std::string& setting, const std::string& listenhost, int port,
                            const char* xdgruntimedir, const char* runtimedirectory) {
  if (setting != "auto") return setting == "off" ? "" : setting;
  // IsBeyondLoopback is also true for every address, which does include loopback, so that case is
  // let through first.
  if (!IsEveryAddress(listenhost) && IsBeyondLoopback(listenhost)) return "";
  for (const char* folder : {xdgruntimedir, runtimedirectory}) {
    // Skips a folder that is null, empty or relative; the first usable one wins.
    if (!folder || folder[0] != '/') continue;
    // systemd joins several RuntimeDirectory= folders with ':'.
    const std::string first(folder, std::strcspn(folder, ":"));
    // "/run/a:/run/b" gives a socket in /run/a.
    return first + "/" + LocalSocketName(port);
  }
  return "";
}
