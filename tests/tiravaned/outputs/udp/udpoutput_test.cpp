// What every UDP output shares, seen through the DDP output: the resend schedule of a still
// picture, host name lookups that never block, and a failure that is logged once and retried.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "outputs/udp/ddp.h"
#include "outputtestsupport.h"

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

}  // namespace
