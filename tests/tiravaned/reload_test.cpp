// SIGHUP reads the config again under a real daemon: a flowing client loses no frame and sees no
// black, an output that stayed keeps its socket and its sequence numbers while its colour steps
// change, a new output starts; changed lights close the clients, which read the new ones; a
// removed output turns black; a bad config changes nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "daemon.h"
#include "freeport.h"
#include "lineclient.h"

namespace {

// A UDP receiver on 127.0.0.1 that notes where each datagram came from.
class CReceiver {
 public:
  CReceiver() { m_fd = BindLoopback(SOCK_DGRAM | SOCK_NONBLOCK, m_port); }
  ~CReceiver() { close(m_fd); }
  int Port() const { return m_port; }
  // Takes every waiting datagram: its first bytes and the sender's port.
  void Drain() {
    for (;;) {
      uint8_t packet[2048];
      sockaddr_in from = {};
      socklen_t length = sizeof(from);
      const ssize_t n =
          recvfrom(m_fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return;
      if (n >= 2) sequences.push_back(packet[1] & 0x0f);
      ports.insert(ntohs(from.sin_port));
    }
  }

  std::vector<int> sequences;  // of the DDP packets, in order
  std::set<int> ports;         // the senders

 private:
  int m_fd;
  int m_port = 0;
};

std::string Text(const std::string& name, const std::string& keys = "") {
  return "[output " + name + "]\ntype = text\nfile = @DIR@/" + name + ".txt\nleds = 1\n" + keys +
         "\n";
}

std::string Light(const std::string& name, const std::string& output) {
  return "[light " + name + "]\noutput = " + output + "\nleds = 0\nhscan = 0 1\nvscan = 0 1\n\n";
}

std::string Ddp(int port) {
  return "[output net]\ntype = ddp\nhost = 127.0.0.1\nport = " + std::to_string(port) +
         "\nleds = 1\n\n";
}

std::unique_ptr<CLineClient> Connect(CDaemon& daemon) {
  auto client = std::make_unique<CLineClient>(daemon.Port());
  EXPECT_EQ(client->Ask("hello 1"), "hello tiravaned 1");
  return client;
}

std::string Grey(int v) {
  const std::string c = std::to_string(v);
  return c + "," + c + "," + c;
}

TEST(ReloadTest, AFlowingClientLosesNothingAndOutputsThatStayedKeepTheirSocket) {
  CReceiver receiver;
  const std::string lights = Light("a", "out") + Light("b", "dim") + Light("c", "net");
  CDaemon daemon("[daemon]\nfade = 0\n\n" + Text("out") + Text("dim") + Ddp(receiver.Port()) +
                 lights);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);

  constexpr int kFrames = 250;
  std::atomic<int> sent{0};
  std::atomic<bool> broken{false};
  std::thread flow([&] {
    for (int v = 1; v <= kFrames && !broken; v++) {
      const std::string g = std::to_string(v);
      if (client->Ask("rgb 1 " + g + " " + g + " " + g + " " + g + " " + g + " " + g + " " + g +
                      " " + g + " " + g) != "ok")
        broken = true;
      sent = v;
      // A steady flow, so that the reload lands in the middle of it.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  while (sent < kFrames / 3 && !broken) {
    receiver.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Other colour steps for dim, a new output, other timings: the outputs stay.
  daemon.Rewrite("[daemon]\nfade = 0.5\nsilence = 3\n\n" + Text("out") +
                 Text("dim", "brightness = 0.5\n") + Ddp(receiver.Port()) + Text("new") + lights);
  kill(daemon.Pid(), SIGHUP);
  ASSERT_TRUE(daemon.WaitForStderr("config reloaded from ")) << daemon.Stderr();
  while (sent < kFrames && !broken) {
    receiver.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  flow.join();
  EXPECT_FALSE(broken);
  ASSERT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out " + Grey(kFrames); },
                                 nullptr, 10000, "out.txt"));

  // Every frame, in order, after the black of the start and never black again (a frame may
  // come twice: the reload shows the lights again through the new steps).
  std::vector<int> seen;
  for (const std::string& line : daemon.Lines("out.txt")) {
    const int v = std::atoi(line.c_str() + 4);
    if (seen.empty() && v == 0) continue;
    if (seen.empty() || seen.back() != v) seen.push_back(v);
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(kFrames));
  for (int v = 1; v <= kFrames; v++) EXPECT_EQ(seen[v - 1], v);
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "dim 125,125,125"; },
                                 nullptr, 10000, "dim.txt"));
  // The new output, which no light sets, is made and shown to.
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "new 0,0,0"; }, nullptr,
                                 10000, "new.txt"));

  // One socket throughout, its packets numbered on without a break.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  receiver.Drain();
  EXPECT_EQ(receiver.ports.size(), 1u);
  ASSERT_GE(receiver.sequences.size(), static_cast<size_t>(kFrames));
  for (size_t i = 1; i < receiver.sequences.size(); i++)
    ASSERT_EQ(receiver.sequences[i], receiver.sequences[i - 1] % 15 + 1) << "packet " << i;
  EXPECT_EQ(client->Ask("ping"), "ok 1");
}

TEST(ReloadTest, ChangedLightsCloseTheClientsAndAGoneOutputTurnsBlack) {
  CDaemon daemon(Text("out") + Text("gone") + Light("a", "out") + Light("b", "gone"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  ASSERT_EQ(client->Ask("rgb 1 9 9 9 7 7 7"), "ok");
  ASSERT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "gone 7,7,7"; }, nullptr,
                                 10000, "gone.txt"));

  daemon.Rewrite(Text("out") + Light("a", "out") + Light("b", "out") + Light("c", "out"));
  kill(daemon.Pid(), SIGHUP);
  EXPECT_TRUE(client->WaitClosed()) << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr("output gone closed")) << daemon.Stderr();
  EXPECT_EQ(daemon.Lines("gone.txt").back(), "gone 0,0,0");

  auto again = Connect(daemon);
  ASSERT_EQ(again->Ask("lights"), "lights 3");
  std::string line;
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(again->ReadLine(line));
    EXPECT_EQ(line, std::string("light ") + name + " 0 1 0 1");
  }
  EXPECT_EQ(again->Ask("rgb 1 1 2 3 1 2 3 1 2 3"), "ok");
}

TEST(ReloadTest, ABadConfigChangesNothing) {
  CDaemon daemon(Text("out") + Light("a", "out"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = Connect(daemon);
  ASSERT_EQ(client->Ask("rgb 1 1 2 3"), "ok");
  daemon.Rewrite(Text("out", "gamma = 99\n") + Light("a", "out"));
  kill(daemon.Pid(), SIGHUP);
  ASSERT_TRUE(daemon.WaitForStderr(
      "tiravaned: error: reload: " + daemon.Dir() +
      "/tiravaned.conf:5: gamma must be a number 0.1 to 10; the old config goes on"))
      << daemon.Stderr();
  EXPECT_EQ(client->Ask("rgb 1 4 5 6"), "ok");
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out 4,5,6"; }));
  // A config that cannot be read at all changes nothing either.
  daemon.Rewrite("");
  unlink((daemon.Dir() + "/tiravaned.conf").c_str());
  kill(daemon.Pid(), SIGHUP);
  ASSERT_TRUE(daemon.WaitForStderr("No such file or directory; the old config goes on"))
      << daemon.Stderr();
  EXPECT_EQ(client->Ask("ping"), "ok 1") << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
