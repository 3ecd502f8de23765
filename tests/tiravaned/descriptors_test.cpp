// The clients setting against the descriptor limit, as a function of the numbers.
#include "descriptors.h"

#include <gtest/gtest.h>

#include "webserver.h"

namespace {

TEST(Descriptors, ClientsFitBesideWhatIsOpenAndKeptFree) {
  struct SCase {
    int clients;
    long long limit;
    size_t inuse, reserved;
    int fit;
  };
  const SCase cases[] = {
      {64, 1024, 10, 40, 64},     // plenty of room
      {1024, 1024, 10, 40, 974},  // the usual limit cannot hold the most clients
      {64, 114, 10, 40, 64},      // exactly enough
      {64, 113, 10, 40, 63},      //
      {64, 50, 10, 40, 1},        // nothing left: still one client
      {64, 20, 10, 40, 1},        //
  };
  for (const SCase& c : cases)
    EXPECT_EQ(ClientsThatFit(c.clients, c.limit, c.inuse, c.reserved), c.fit)
        << c.clients << " " << c.limit;
  EXPECT_EQ(ReservedDescriptors(0, 0), 32u);
  EXPECT_EQ(ReservedDescriptors(3, 0), 38u);
  EXPECT_EQ(ReservedDescriptors(3, CWebServer::kMaxDescriptors), 38u + CWebServer::kMaxDescriptors);
}

}  // namespace
