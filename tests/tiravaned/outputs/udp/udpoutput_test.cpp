// What every UDP output shares, seen through the DDP output: the resend schedule of a still
// picture, host name lookups that never block, a failure that is logged once and retried, and a
// receiver that refuses: the output is unreachable and counts no frames until it takes them; and a
// way that takes no runs of datagrams still gets them all.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "outputs/udp/ddp.h"
#include "outputtestsupport.h"
#include "readfile.h"

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

struct SStep {
  const char* event;  // "tick" or "show"
  int64_t nowus;
  int64_t deadline;  // NextTick() after the event
  int sequence;      // of the datagram the event sends, 0 for none
};

TEST(UdpOutput, ResendsAStillPictureEverySecond) {
  CUdpListener device;
  CDdpOutput output("d", 2, {"127.0.0.1", device.Port()});
  // A numeric address is ready at once.
  ASSERT_EQ(output.NextTick(), 0);
  const std::vector<SStep> steps{
      {"tick", 0, kNever, 0},          // the socket opens; no frame yet
      {"show", 5000000, 6000000, 1},   //
      {"tick", 5999999, 6000000, 0},   // early: nothing
      {"tick", 6000000, 7000000, 2},   // the still picture again, next sequence
      {"show", 6400000, 7400000, 3},   // a new frame moves the deadline
      {"tick", 7400000, 8400000, 4},   //
      {"tick", 9000000, 10000000, 5},  // late: a second from the resend
  };
  std::vector<uint8_t> frame = Pattern(2);
  for (const SStep& step : steps) {
    std::string event = step.event;
    if (event == "show") {
      frame = Pattern(2, step.sequence);
      output.Show(frame, step.nowus);
    } else {
      output.Tick(step.nowus);
    }
    EXPECT_EQ(output.NextTick(), step.deadline) << event << " " << step.nowus;
    std::vector<uint8_t> packet;
    if (step.sequence == 0) {
      EXPECT_FALSE(device.Wait(packet, 50)) << step.nowus;
    } else {
      ASSERT_TRUE(device.Wait(packet)) << step.nowus;
      EXPECT_EQ(packet, DdpPackets(frame, step.sequence)[0]) << step.nowus;
    }
  }
}

TEST(UdpOutput, LooksHostNamesUp) {
  CUdpListener device;
  CDdpOutput output("d", 2, {"localhost", device.Port()});
  output.Show(Pattern(2), GetTimeUs());
  std::vector<uint8_t> packet;
  RunUntil(output, [&] { return device.Take(packet); });
  EXPECT_EQ(packet, DdpPackets(Pattern(2), 1)[0]);
}

// Standard error goes to a file while it lives.
class CStderrToFile {
 public:
  explicit CStderrToFile(const std::string& path) : m_path(path), m_saved(dup(STDERR_FILENO)) {
    CUniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    dup2(file.Get(), STDERR_FILENO);
  }
  ~CStderrToFile() { dup2(m_saved.Get(), STDERR_FILENO); }
  std::string Text() const {
    std::ifstream in(m_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string m_path;
  CUniqueFd m_saved;
};

TEST(UdpOutput, AFailedLookupIsLoggedOnceAndRetried) {
  CTempDir dir;
  CStderrToFile log(dir.Path() + "/stderr");
  CDdpOutput output("d", 2, {kUnknownHost, 4048});
  output.Show(Pattern(2), 0);
  int64_t nowus = 1000;
  for (int attempt = 0; attempt < 3; attempt++) {
    // The lookup runs on its own thread; the loop only waits for its descriptor.
    ASSERT_GE(output.PollFd(), 0) << attempt;
    EXPECT_EQ(output.NextTick(), kNever) << attempt;
    pollfd pfd{output.PollFd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 60000), 1) << attempt;
    output.OnPoll(pfd.revents, nowus);
    EXPECT_EQ(output.PollFd(), -1) << attempt;
    EXPECT_EQ(output.NextTick(), nowus + 2000000) << attempt;
    nowus += 2000000;
    output.Tick(nowus);  // looks the name up again
  }
  std::string text = log.Text();
  const std::string warning =
      std::string("tiravaned: warning: output d: cannot resolve ") + kUnknownHost;
  size_t first = text.find(warning);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("cannot resolve", first + warning.size()), std::string::npos) << text;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// Runs the output at nowus until nothing more is due, its errors included: the event loop polls
// every output's descriptor, and poll reports an error even without events asked for.
void SettleWithErrors(COutput& output, int64_t nowus) {
  for (int round = 0; round < 100; round++) {
    if (output.NextTick() <= nowus) {
      output.Tick(nowus);
      continue;
    }
    pollfd pfd{output.PollFd(), output.PollEvents(), 0};
    if (pfd.fd < 0 || poll(&pfd, 1, 20) != 1) return;
    output.OnPoll(pfd.revents, nowus);
  }
}

TEST(UdpOutput, ARefusingReceiverMakesItUnreachableUntilFramesGoOutAgain) {
  CTempDir dir;
  int port;
  {
    CUdpListener probe;
    port = probe.Port();
  }
  std::unique_ptr<CUdpListener> device;
  struct SStep {
    const char* event;  // "show", or "open": a receiver binds the port
    const char* state;
    const char* error;
    uint64_t frames;  // frames counted as out
    int lastsent;     // the seed of the frame LastSent holds, -1 for none
  };
  const std::vector<SStep> steps{
      // The first frame leaves before the refusal comes back.
      {"show", "unreachable", "connection refused", 1, 0},
      {"show", "unreachable", "connection refused", 1, 0},
      {"show", "unreachable", "connection refused", 1, 0},
      {"open", "unreachable", "connection refused", 1, 0},
      // One frame out is not enough: the refusal of the datagram may still be on its way.
      {"show", "unreachable", "connection refused", 1, 0},
      {"show", "sending", "", 2, 5},
      {"show", "sending", "", 3, 6},
  };
  uint64_t errors = 0;
  {
    CStderrToFile log(dir.Path() + "/stderr");
    CDdpOutput output("d", 2, {"127.0.0.1", port});
    int64_t nowus = 0;
    SettleWithErrors(output, nowus);
    for (size_t i = 0; i < steps.size(); i++) {
      const SStep& step = steps[i];
      nowus += 100000;
      if (std::string(step.event) == "open") {
        device = std::make_unique<CUdpListener>(port);
        ASSERT_EQ(device->Port(), port);
      } else {
        output.Show(Pattern(2, int(i)), nowus);
      }
      SettleWithErrors(output, nowus);
      const SOutputStatus& status = output.Status();
      EXPECT_STREQ(OutputStateName(status.state), step.state) << "step " << i;
      EXPECT_EQ(status.error, step.error) << "step " << i;
      EXPECT_EQ(status.frames, step.frames) << "step " << i;
      EXPECT_EQ(output.LastSent(),
                step.lastsent < 0 ? std::vector<uint8_t>() : Pattern(2, step.lastsent))
          << "step " << i;
      // Every refusal counts.
      EXPECT_GE(status.errors, errors) << "step " << i;
      errors = status.errors;
    }
    EXPECT_GE(errors, 3u);
  }
  const std::string text = ReadFile(dir.Path() + "/stderr");
  const std::string refused =
      "tiravaned: warning: output d: cannot send to 127.0.0.1:" + std::to_string(port) +
      ": connection refused\n";
  EXPECT_EQ(Count(text, refused), 1u) << text;
  EXPECT_EQ(Count(text, "tiravaned: info: output d: sending again\n"), 1u) << text;
}

// In a network of its own whose loopback has an MTU of 1400, which a DDP datagram of 1450 bytes
// passes only fragmented, as the kernel does for a datagram alone but not within a run: the
// frames of 600 LEDs, two datagrams each, arrive whole. The exit status: 0 when they do, 1 when
// not, 2 without such a network here.
int SendThroughSmallMtu() {
  if (unshare(CLONE_NEWNET) != 0) return 2;
  CUniqueFd control(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  request.ifr_mtu = 1400;
  if (ioctl(control.Get(), SIOCSIFMTU, &request) != 0 ||
      ioctl(control.Get(), SIOCGIFFLAGS, &request) != 0)
    return 2;
  request.ifr_flags |= IFF_UP;
  if (ioctl(control.Get(), SIOCSIFFLAGS, &request) != 0) return 2;
  CUdpListener device;
  CDdpOutput output("d", 600, {"127.0.0.1", device.Port()});
  std::vector<std::vector<uint8_t>> expected, received;
  for (int frame = 0; frame < 2; frame++) {
    std::vector<uint8_t> rgb = Pattern(1800, frame);
    for (const auto& packet : DdpPackets(rgb, frame + 1)) expected.push_back(packet);
    output.Show(rgb, GetTimeUs());
    RunUntilReceived(output, device, expected.size(), received);
  }
  return received == expected ? 0 : 1;
}

TEST(UdpOutput, AWayThatTakesNoRunsGetsEveryDatagram) {
  const pid_t child = fork();
  if (child == 0) _exit(SendThroughSmallMtu());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no network of the test's own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the datagrams did not arrive as built";
}

}  // namespace
