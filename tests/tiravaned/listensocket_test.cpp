// How the daemon writes a peer's socket address in its log and its view.
#include "listensocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace {

TEST(ListenSocketTest, SocketAddressTextWritesAMappedPeerAsIPv4) {
  struct SCase {
    int family;
    const char* address;
    const char* text;
  };
  for (const SCase& c :
       {SCase{AF_INET, "127.0.0.2", "127.0.0.2:5000"}, SCase{AF_INET6, "::1", "[::1]:5000"},
        SCase{AF_INET6, "fd00::7", "[fd00::7]:5000"},
        SCase{AF_INET6, "::ffff:127.0.0.2", "127.0.0.2:5000"},
        SCase{AF_INET6, "::ffff:10.1.2.3", "10.1.2.3:5000"}}) {
    // Big and aligned enough for either family; zeroed for each row, so the fields not set below
    // stay 0.
    sockaddr_storage storage = {};
    if (c.family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      in->sin_port = htons(5000);
      inet_pton(AF_INET, c.address, &in->sin_addr);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(5000);
      inet_pton(AF_INET6, c.address, &in6->sin6_addr);
    }
    EXPECT_EQ(SocketAddressText(reinterpret_cast<const sockaddr*>(&storage)), c.text) << c.address;
  }
}

}  // namespace
