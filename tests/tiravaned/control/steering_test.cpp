// Who may steer: loopback always, other networks when control lists them and with the token when
// one is set; never a request from another web site or under another site's host name.
#include "control/steering.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

namespace {

sockaddr_storage Peer(const char* address) {
  sockaddr_storage storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(50000);
  } else {
    // The check itself fills in the address, so it must stay even if the expectation is dropped.
    // It is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(inet_pton(AF_INET6, address, &v6->sin6_addr), 1) << address;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(50000);
  }
  return storage;
}

struct SCase {
  const char* peer;
  const char* host;
  const char* origin;         // null: none sent
  const char* authorization;  // null: none sent
  const char* refusal;        // "" when it may steer
};

// Refusals with fixed text, shared by the tests. Those that quote the request's host or origin are
// spelled out in their cases.
const char kNetwork[] = "this address may not steer: [daemon] control does not list its network";
const char kNoToken[] = "a token is needed: Authorization: Bearer TOKEN";

void Check(const SSteeringRules& rules, const std::vector<SCase>& cases) {
  for (const SCase& c : cases) {
    // A named local, since the request holds only a pointer to it: it has to live until
    // SteeringRefusal returns.
    sockaddr_storage peer = Peer(c.peer);
    SSteeringRequest request;
    request.peer = reinterpret_cast<const sockaddr*>(&peer);
    request.host = c.host;
    // A null leaves the field as the request starts out, which stands for a header that was not
    // sent. That differs from the text "null", which is an origin like others and gets refused.
    if (c.origin) request.origin = c.origin;
    if (c.authorization) request.authorization = c.authorization;
    EXPECT_EQ(SteeringRefusal(rules, request), c.refusal)
        << c.peer << " Host " << c.host << " Origin " << (c.origin ? c.origin : "-");
  }
}

TEST(SteeringTest, LoopbackAlwaysOthersWhenListed) {
  SSteeringRules rules;
  rules.hostnames = {"localhost", "den"};
  std::string error;
  ASSERT_TRUE(rules.networks.Parse("192.168.1.0/24", error));
  Check(rules, {
                   {"127.0.0.1", "127.0.0.1:19821", nullptr, nullptr, ""},
                   {"127.3.4.5", "localhost:19821", nullptr, nullptr, ""},
                   {"::1", "[::1]:19821", nullptr, nullptr, ""},
                   {"::ffff:127.0.0.1", "", nullptr, nullptr, ""},
                   {"192.168.1.9", "den:19821", nullptr, nullptr, ""},
                   {"192.168.2.9", "192.168.1.2:19821", nullptr, nullptr, kNetwork},
                   {"10.0.0.1", "den", nullptr, nullptr, kNetwork},
                   {"fd00::1", "DEN:19821", nullptr, nullptr, kNetwork},
               });
  // By default nobody beyond loopback.
  Check(SSteeringRules(),
        {{"192.168.1.9", "", nullptr, nullptr, kNetwork}, {"127.0.0.1", "", nullptr, nullptr, ""}});
}

TEST(SteeringTest, TheTokenBeyondLoopback) {
  SSteeringRules rules;
  rules.token = "s3cret-token";
  std::string error;
  ASSERT_TRUE(rules.networks.Parse("10.0.0.0/8", error));
  Check(rules, {
                   {"10.1.2.3", "", nullptr, "Bearer s3cret-token", ""},
                   {"10.1.2.3", "", nullptr, "bearer s3cret-token", ""},
                   {"10.1.2.3", "", nullptr, nullptr, kNoToken},
                   {"10.1.2.3", "", nullptr, "Basic czNjcmV0", kNoToken},
                   {"10.1.2.3", "", nullptr, "Bearer ", kNoToken},
                   {"10.1.2.3", "", nullptr, "Bearer s3cret-toke", "the token is wrong"},
                   {"10.1.2.3", "", nullptr, "Bearer s3cret-tokenX", "the token is wrong"},
                   {"10.1.2.3", "", nullptr, "Bearer S3CRET-TOKEN", "the token is wrong"},
                   // Loopback needs none; a network not listed gets nowhere with one.
                   {"127.0.0.1", "", nullptr, nullptr, ""},
                   {"192.168.0.1", "", nullptr, "Bearer s3cret-token", kNetwork},
               });
}

// Two checks work together. The origin must match the Host header, port included and capitals
// aside, so 8080 against 19821 is another site. The host must then be an address or a listed name,
// which stops evil.example even where its origin matches. A control character in the origin is
// shown as "?" in the refusal.
TEST(SteeringTest, NoOtherWebSiteEvenFromLoopback) {
  SSteeringRules rules;
  rules.hostnames = {"localhost", "den", "den.local"};
  Check(rules, {
                   {"127.0.0.1", "127.0.0.1:19821", "http://127.0.0.1:19821", nullptr, ""},
                   {"127.0.0.1", "den.local:19821", "http://den.local:19821", nullptr, ""},
                   {"127.0.0.1", "Localhost:19821", "http://localhost:19821", nullptr, ""},
                   {"127.0.0.1", "127.0.0.1:19821", "http://evil.example", nullptr,
                    "the request comes from another web site (http://evil.example)"},
                   {"127.0.0.1", "127.0.0.1:19821", "http://127.0.0.1:8080", nullptr,
                    "the request comes from another web site (http://127.0.0.1:8080)"},
                   {"127.0.0.1", "127.0.0.1:19821", "null", nullptr,
                    "the request comes from another web site (null)"},
                   {"::1", "[::1]:19821", "http://[::1]:19821", nullptr, ""},
                   // Another site's name pointed at this machine: same origin, but not our name.
                   {"127.0.0.1", "evil.example:19821", "http://evil.example:19821", nullptr,
                    "the request names another host (evil.example:19821): steer through this "
                    "machine's name or address"},
                   {"127.0.0.1", "evil.example:19821", nullptr, nullptr,
                    "the request names another host (evil.example:19821): steer through this "
                    "machine's name or address"},
                   {"127.0.0.1", "127.0.0.1:19821", "http://evil\x01.example", nullptr,
                    "the request comes from another web site (http://evil?.example)"},
               });
}

TEST(SteeringTest, RulesOfAConfig) {
  SDaemonConfig daemon;
  daemon.webhost = "Lights.Example";
  daemon.token = "t";
  const SSteeringRules rules = SteeringRules(daemon);
  EXPECT_EQ(rules.token, "t");
  EXPECT_EQ(rules.hostnames.front(), "localhost");
  EXPECT_EQ(rules.hostnames.back(), "lights.example");
  // A wildcard is no host name, so it must not join the list.
  daemon.webhost = "*";
  EXPECT_NE(SteeringRules(daemon).hostnames.back(), "*");
}

}  // namespace
