// CAllowList: the networks that may connect to the daemon, in CIDR form ("192.168.1.0/24",
// "fd00::/8"), and the test of a peer's address against them. Pure: it parses text and compares
// addresses, so that it is tested without connecting from anywhere.
#ifndef TIRAVANED_CLIENTS_ALLOWLIST_H
#define TIRAVANED_CLIENTS_ALLOWLIST_H

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

class CAllowList {
 public:
  // Loopback, the private IPv4 ranges, link-local and unique local IPv6.
  static const char kDefault[];

  CAllowList();
  // A list that allows nobody.
  static CAllowList None() {
    CAllowList none;
    none.m_networks.clear();
    return none;
  }

  // Networks separated by blanks, each ADDRESS/BITS or a lone ADDRESS (one host). An IPv4 peer
  // that reaches an IPv6 socket (::ffff:a.b.c.d) is matched as IPv4, so an IPv4-mapped network
  // must keep 96 bits or more (it is that IPv4 network; a shorter one would admit nobody). On
  // failure returns false with error naming the key and the word at fault, and leaves the list
  // as it was. emptyok: no network at all is a list that allows nobody, rather than an error.
  bool Parse(const std::string& text, std::string& error, const std::string& key = "allow",
             bool emptyok = false);
  bool Allows(const sockaddr* address) const;

 private:
  struct SNetwork {
    bool v6 = false;
    uint8_t bytes[16] = {};  // 4 used for IPv4, bits beyond the prefix zero
    int bits = 0;
  };

  enum class Word { Network, NotANetwork, ShortMapped };
  static Word ParseNetwork(const std::string& word, SNetwork& network);
  static bool Matches(const SNetwork& network, bool v6, const uint8_t* bytes);

  std::vector<SNetwork> m_networks;
};

#endif
