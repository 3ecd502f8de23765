// The allow list as a function of addresses: no connection is made from any of them.
#include "clients/allowlist.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

// A peer address as accept would report it, from its text; IPv4 peers of an IPv6 socket are
// written ::ffff:a.b.c.d.
sockaddr_storage Peer(const std::string& text) {
  sockaddr_storage storage = {};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr), 1) << text;
    in6->sin6_family = AF_INET6;
  }
  return storage;
}

bool Allows(const CAllowList& list, const std::string& peer) {
  sockaddr_storage storage = Peer(peer);
  return list.Allows(reinterpret_cast<const sockaddr*>(&storage));
}

struct SMatchCase {
  const char* list;  // nullptr: the default list
  const char* peer;
  bool allowed;
};

void PrintTo(const SMatchCase& c, std::ostream* out) {
  *out << (c.list ? c.list : "default") << " / " << c.peer;
}

class AllowListMatch : public testing::TestWithParam<SMatchCase> {};

TEST_P(AllowListMatch, PeerIsAllowedExactlyInsideTheNetworks) {
  const SMatchCase& c = GetParam();
  CAllowList list;
  std::string error;
  if (c.list) {
    ASSERT_TRUE(list.Parse(c.list, error)) << error;
  }
  EXPECT_EQ(Allows(list, c.peer), c.allowed);
}

const SMatchCase kMatches[] = {
    // The default: loopback, private IPv4, link-local, unique local IPv6.
    {nullptr, "127.0.0.1", true},
    {nullptr, "127.255.255.254", true},
    {nullptr, "::1", true},
    {nullptr, "::2", false},
    {nullptr, "10.0.0.1", true},
    {nullptr, "10.255.255.255", true},
    {nullptr, "11.0.0.1", false},
    {nullptr, "9.255.255.255", false},
    {nullptr, "172.16.0.1", true},
    {nullptr, "172.31.255.255", true},
    {nullptr, "172.15.255.255", false},
    {nullptr, "172.32.0.0", false},
    {nullptr, "192.168.1.20", true},
    {nullptr, "192.169.0.1", false},
    {nullptr, "169.254.3.4", true},
    {nullptr, "169.255.0.1", false},
    {nullptr, "fe80::1", true},
    {nullptr, "febf:ffff::1", true},
    {nullptr, "fec0::1", false},
    {nullptr, "fc00::1", true},
    {nullptr, "fdff:ffff::1", true},
    {nullptr, "fe00::1", false},
    {nullptr, "8.8.8.8", false},
    {nullptr, "2001:db8::1", false},
    // IPv4 peers of a socket that takes both families are matched as IPv4.
    {nullptr, "::ffff:192.168.1.20", true},
    {nullptr, "::ffff:8.8.8.8", false},
    // A list of its own replaces the default.
    {"192.168.1.0/24 fd00::/8", "192.168.1.255", true},
    {"192.168.1.0/24 fd00::/8", "192.168.2.1", false},
    {"192.168.1.0/24 fd00::/8", "127.0.0.1", false},
    {"192.168.1.0/24 fd00::/8", "fdab::7", true},
    {"192.168.1.0/24 fd00::/8", "fc00::1", false},
    // Prefixes that end inside a byte, lone hosts, host bits, everything, IPv4 in IPv6 form.
    {"10.1.2.128/25", "10.1.2.200", true},
    {"10.1.2.128/25", "10.1.2.127", false},
    {"2001:db8:8000::/33", "2001:db8:ffff::1", true},
    {"2001:db8:8000::/33", "2001:db8:7fff::1", false},
    {"203.0.113.9", "203.0.113.9", true},
    {"203.0.113.9", "203.0.113.10", false},
    {"2001:db8::9", "2001:db8::9", true},
    {"2001:db8::9", "2001:db8::8", false},
    {"192.168.1.77/24", "192.168.1.3", true},
    {"10.1.2.200/25", "10.1.2.129", true},
    {"0.0.0.0/0", "203.0.113.1", true},
    {"0.0.0.0/0", "2001:db8::1", false},
    {"::/0", "2001:db8::1", true},
    {"::/0", "203.0.113.1", false},
    {"::ffff:10.0.0.0/104", "10.9.9.9", true},
    {"::ffff:10.0.0.0/104", "11.0.0.1", false},
    {"::ffff:0.0.0.0/96", "203.0.113.1", true},
    {"\t127.0.0.1   ::1 ", "::1", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, AllowListMatch, testing::ValuesIn(kMatches));

TEST(AllowList, RefusesWordsThatAreNoNetworkAndKeepsTheListItHad) {
  for (const char* word :
       {"192.168.1.0/33", "::/129", "192.168.1/24", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/+8",
        "10.0.0.0/8/8", "/8", "localhost", "fd00::/8,10.0.0.0/8", "*", "fe80::1%eth0"}) {
    CAllowList list;
    std::string error;
    EXPECT_FALSE(list.Parse(word, error)) << word;
    EXPECT_FALSE(list.Parse(std::string("192.168.1.0/24 ") + word, error)) << word;
    EXPECT_EQ(error, "allow: " + std::string(word) +
                         " is not a network: expected ADDRESS/BITS, such as 192.168.1.0/24 or "
                         "fd00::/8");
    EXPECT_TRUE(Allows(list, "10.0.0.1")) << word;
  }
  // An IPv4-mapped network shorter than 96 bits would match no peer, since those are IPv4.
  for (const char* word : {"::ffff:10.0.0.0/8", "::ffff:0:0/95", "::ffff:192.168.1.0/0"}) {
    CAllowList list;
    std::string error;
    EXPECT_FALSE(list.Parse(word, error)) << word;
    EXPECT_EQ(error, "allow: " + std::string(word) +
                         " would admit nobody: an IPv4-mapped network needs 96 bits or more, or "
                         "write it as IPv4 (::ffff:10.0.0.0/104 is 10.0.0.0/8)");
  }
  CAllowList list;
  std::string error;
  EXPECT_FALSE(list.Parse(" \t", error));
  EXPECT_EQ(error, "allow needs at least one network");
  EXPECT_TRUE(Allows(list, "127.0.0.1"));
}

}  // namespace
