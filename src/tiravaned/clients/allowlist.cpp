/*
 * Turns text into prefixes and tests a socket address by comparing its leading bits with each of
 * them. Parsing and testing both reduce IPv4-mapped IPv6 addresses to plain IPv4, so one IPv4
 * network covers a peer on either kind of socket.
 */
#include "clients/allowlist.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "numbers.h"
#include "words.h"

namespace {

const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Reads 12 bytes, so it is meant for IPv6 addresses; the 4 bytes of an IPv4 one are too few.
bool IsMapped(const uint8_t* bytes) {
  return std::memcmp(bytes, kMappedPrefix, sizeof(kMappedPrefix)) == 0;
}

}  // namespace

const char CAllowList::kDefault[] =
    "127.0.0.0/8 ::1/128 10.0.0.0/8 172.16.0.0/12 192.168.0.0/16 169.254.0.0/16 fe80::/10 "
    "fc00::/7";

CAllowList::CAllowList() {
  std::string ignored;
  Parse(kDefault, ignored);
}

CAllowList::Word CAllowList::ParseNetwork(const std::string& word, SNetwork& network) {
  const size_t slash = word.find('/');
  // Without a slash, find gives npos and substr takes the whole word, which then keeps the full
  // width of its family.
  const std::string address = word.substr(0, slash);
  network = SNetwork();
  if (inet_pton(AF_INET, address.c_str(), network.bytes) == 1) {
    network.bits = 32;
  } else if (inet_pton(AF_INET6, address.c_str(), network.bytes) == 1) {
    network.v6 = true;
    network.bits = 128;
  } else {
    return Word::NotANetwork;
  }
  if (slash != std::string::npos &&
      !ParseInt(word.substr(slash + 1), 0, network.bits, network.bits))
    return Word::NotANetwork;
  // Tested before the subtraction below, which would make the prefix length negative.
  if (network.v6 && IsMapped(network.bytes) && network.bits < 96) return Word::ShortMapped;
  if (network.v6 && IsMapped(network.bytes)) {
    // Written as an IPv4 network in IPv6 form: the same network.
    std::memmove(network.bytes, network.bytes + 12, 4);
    std::memset(network.bytes + 4, 0, 12);
    network.v6 = false;
    network.bits -= 96;
  }
  // Host bits are ignored: 192.168.1.7/24 is the network of 192.168.1.7.
  for (int bit = network.bits; bit < 128; bit++) network.bytes[bit / 8] &= ~(0x80 >> (bit % 8));
  return Word::Network;
}

bool CAllowList::Parse(const std::string& text, std::string& error, const std::string& key,
                       bool emptyok) {
  // Collected apart from m_networks, so a bad word halfway through leaves the list in force
  // untouched.
  std::vector<SNetwork> networks;
  for (std::string_view word : SplitWords(text)) {
    SNetwork network;
    const Word read = ParseNetwork(std::string(word), network);
    if (read == Word::NotANetwork) {
      error = key + ": " + std::string(word) +
              " is not a network: expected ADDRESS/BITS, such as 192.168.1.0/24 or fd00::/8";
      return false;
    }
    if (read == Word::ShortMapped) {
      error = key + ": " + std::string(word) +
              " would admit nobody: an IPv4-mapped network needs 96 bits or more, or write it as "
              "IPv4 (::ffff:10.0.0.0/104 is 10.0.0.0/8)";
      return false;
    }
    networks.push_back(network);
  }
  if (networks.empty() && !emptyok) {
    error = key + " needs at least one network";
    return false;
  }
  m_networks = std::move(networks);
  return true;
}

bool CAllowList::Matches(const SNetwork& network, bool v6, const uint8_t* bytes) {
  if (network.v6 != v6) return false;
  const int whole = network.bits / 8, rest = network.bits % 8;
  if (std::memcmp(network.bytes, bytes, whole) != 0) return false;
  // With whole bytes only there is no further byte to look at: for a /32, bytes[4] would lie past
  // the IPv4 address.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff00 >> rest);
  return (bytes[whole] & mask) == network.bytes[whole];
}

bool CAllowList::Allows(const sockaddr* address) const {
  bool v6 = false;
  const uint8_t* bytes = nullptr;
  if (address->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
  } else if (address->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    v6 = true;
    if (IsMapped(bytes)) {
      bytes += 12;
      v6 = false;
    }
  } else {
    // An address of another family has no network to match.
    return false;
  }
  for (const SNetwork& network : m_networks)
    if (Matches(network, v6, bytes)) return true;
  return false;
}
