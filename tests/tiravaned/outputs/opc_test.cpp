#include "outputs/opc.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include "outputtestsupport.h"

namespace {

TEST(OpcFrame, ChannelCommandLengthData) {
  std::vector<uint8_t> rgb = Pattern(300);
  std::vector<uint8_t> expected{7, 0, 0x03, 0x84};
  expected.insert(expected.end(), rgb.begin(), rgb.end());
  EXPECT_EQ(OpcFrame(7, rgb), expected);
  EXPECT_EQ(OpcFrame(0, {1, 2, 3}), (std::vector<uint8_t>{0, 0, 0, 3, 1, 2, 3}));
  EXPECT_EQ(OpcFrame(255, Pattern(OpcMaxLeds(3))).size(), 4u + 65535);
  // RGBW: the length counts the bytes, four per LED.
  EXPECT_EQ(OpcFrame(1, {1, 2, 3, 4}), (std::vector<uint8_t>{1, 0, 0, 4, 1, 2, 3, 4}));
}

// A server on a loopback listener; the test runs the output until it has connected.
class OpcOutputTest : public testing::Test {
 protected:
  CUniqueFd Connect(COutput& output, CTcpListener& listener, int timeoutms = 10000) {
    CUniqueFd peer;
    RunUntil(
        output,
        [&] {
          if (!peer.Valid()) peer = listener.Accept();
          return peer.Valid();
        },
        timeoutms);
    return peer;
  }
  std::vector<uint8_t> Receive(COutput& output, int peer, size_t bytes) {
    std::vector<uint8_t> data;
    RunUntil(output, [&] { return !ReadAvailable(peer, data) || data.size() >= bytes; });
    return data;
  }
};

TEST_F(OpcOutputTest, SendsFramesWithoutDelay) {
  CTcpListener server;
  ASSERT_GT(server.Port(), 0);
  COpcOutput output("o", 3, {"127.0.0.1", server.Port(), 5});
  CUniqueFd peer = Connect(output, server);
  ASSERT_TRUE(peer.Valid());
  RunUntil(output, [&] { return output.PollEvents() != POLLOUT; });

  int nodelay = 0;
  socklen_t len = sizeof(nodelay);
  ASSERT_EQ(getsockopt(output.PollFd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_EQ(nodelay, 1);

  output.Show(Pattern(3, 0), GetTimeUs());
  output.Show(Pattern(3, 1), GetTimeUs());
  std::vector<uint8_t> expected = OpcFrame(5, Pattern(3, 0));
  std::vector<uint8_t> second = OpcFrame(5, Pattern(3, 1));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(Receive(output, peer.Get(), expected.size()), expected);
}

TEST_F(OpcOutputTest, ReconnectsAfterTheServerRestarts) {
  auto server = std::make_unique<CTcpListener>();
  int port = server->Port();
  COpcOutput output("o", 2, {"127.0.0.1", port, 0});
  CUniqueFd peer = Connect(output, *server);
  ASSERT_TRUE(peer.Valid());
  output.Show(Pattern(2, 0), GetTimeUs());
  std::vector<uint8_t> first = OpcFrame(0, Pattern(2, 0));
  ASSERT_EQ(Receive(output, peer.Get(), first.size()), first);

  peer.Reset();
  server.reset();
  // Attempts while the server is away fail; the output waits longer after each.
  RunFor(output, 700);
  server = std::make_unique<CTcpListener>(port);
  ASSERT_EQ(server->Port(), port);
  output.Show(Pattern(2, 1), GetTimeUs());
  peer = Connect(output, *server, 30000);
  ASSERT_TRUE(peer.Valid());
  // The newest frame goes out on the new connection, whole.
  std::vector<uint8_t> again = OpcFrame(0, Pattern(2, 1));
  EXPECT_EQ(Receive(output, peer.Get(), again.size()), again);
}

TEST_F(OpcOutputTest, ServerThatReadsNothingCostsOnlyDroppedFrames) {
  CTcpListener server;
  const int leds = 20000;
  const int frames = 250;  // each frame is filled with its number
  COpcOutput output("o", leds, {"127.0.0.1", server.Port(), 1});
  CUniqueFd peer = Connect(output, server);
  ASSERT_TRUE(peer.Valid());
  // Every Show returns at once although the socket fills up.
  for (int i = 0; i < frames; i++) {
    output.Show(std::vector<uint8_t>(leds * 3, uint8_t(i)), GetTimeUs());
    RunFor(output, 0);
  }

  // Reading now yields whole frames only, in order, ending with the last one shown; those the
  // socket could not take were dropped, not queued.
  std::vector<uint8_t> data;
  const size_t framesize = 4 + leds * 3;
  RunUntil(output, [&] {
    ReadAvailable(peer.Get(), data);
    return data.size() % framesize == 0 && !data.empty() &&
           data[data.size() - 1] == uint8_t(frames - 1);
  });
  ASSERT_EQ(data.size() % framesize, 0u);
  size_t received = data.size() / framesize;
  EXPECT_LT(received, size_t(frames));
  int previous = -1;
  for (size_t f = 0; f < received; f++) {
    const uint8_t* frame = data.data() + f * framesize;
    ASSERT_EQ(frame[0], 1);
    ASSERT_EQ(frame[1], 0);
    ASSERT_EQ((frame[2] << 8) | frame[3], leds * 3);
    EXPECT_GT(int(frame[4]), previous);
    EXPECT_EQ(std::vector<uint8_t>(frame + 4, frame + framesize),
              std::vector<uint8_t>(leds * 3, frame[4]));
    previous = frame[4];
  }
  EXPECT_EQ(previous, frames - 1);
}

TEST_F(OpcOutputTest, NoServerYetConnectsLater) {
  int port;
  {
    CTcpListener probe;
    port = probe.Port();
  }
  COpcOutput output("o", 1, {"localhost", port, 0});
  output.Show(Pattern(1), GetTimeUs());
  RunFor(output, 200);
  // Nothing went out, so nothing counts and nothing is shown as sent.
  EXPECT_EQ(output.Status().state, OutputState::Unreachable);
  EXPECT_EQ(output.Status().frames, 0u);
  EXPECT_TRUE(output.LastSent().empty());
  CTcpListener server(port);
  ASSERT_EQ(server.Port(), port);
  CUniqueFd peer = Connect(output, server, 30000);
  ASSERT_TRUE(peer.Valid());
  std::vector<uint8_t> expected = OpcFrame(0, Pattern(1));
  EXPECT_EQ(Receive(output, peer.Get(), expected.size()), expected);
  EXPECT_EQ(output.Status().state, OutputState::Sending);
  EXPECT_EQ(output.Status().frames, 1u);
  EXPECT_EQ(output.LastSent(), Pattern(1));
}

// The schedule of reconnecting: 0.5 s after the first loss, doubling up to 8 s while attempts
// fail or servers close without taking a frame, and 0.5 s again once a whole frame went out.
TEST_F(OpcOutputTest, WaitsDoubleWhileAttemptsFailAndStartOverAfterAGoodFrame) {
  int port;
  {
    CTcpListener probe;
    port = probe.Port();
  }
  COpcOutput output("o", 1, {"127.0.0.1", port, 0});
  int64_t now = 1000000000;
  SettleAt(output, now);
  for (int64_t wait : {500000, 1000000, 2000000, 4000000, 8000000, 8000000}) {
    ASSERT_EQ(output.NextTick(), now + wait) << wait;
    SettleAt(output, now + wait - 1);
    EXPECT_EQ(output.NextTick(), now + wait) << wait;
    now += wait;
    SettleAt(output, now);
  }

  // A server that takes the connection and closes it before any frame: the waits go on growing.
  CTcpListener server(port);
  ASSERT_EQ(server.Port(), port);
  now = output.NextTick();
  SettleAt(output, now);
  CUniqueFd peer;
  for (int i = 0; i < 100 && !peer.Valid(); i++) {
    peer = server.Accept();
    SettleAt(output, now);
  }
  ASSERT_TRUE(peer.Valid());
  peer.Reset();
  SettleAt(output, now);
  EXPECT_EQ(output.NextTick(), now + 8000000);

  // One that takes a whole frame before it goes: the next wait is the first one again.
  now += 8000000;
  output.Show(Pattern(1), now);
  SettleAt(output, now);
  for (int i = 0; i < 100 && !peer.Valid(); i++) {
    peer = server.Accept();
    SettleAt(output, now);
  }
  ASSERT_TRUE(peer.Valid());
  std::vector<uint8_t> data;
  const std::vector<uint8_t> frame = OpcFrame(0, Pattern(1));
  for (int i = 0; i < 100 && data.size() < frame.size(); i++) {
    SettleAt(output, now);
    ReadAvailable(peer.Get(), data);
  }
  ASSERT_EQ(data, frame);
  peer.Reset();
  now += 1000;
  SettleAt(output, now);
  EXPECT_EQ(output.NextTick(), now + 500000);
}

class OpcKeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(OpcKeysTest, ChecksItsKeys) { CheckKeyCase(&COpcOutput::Create, "opc", 10, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Keys, OpcKeysTest,
    testing::Values(
        SKeyCase{"Accepted",
                 {{"host", {"127.0.0.1", 4}}, {"port", {"1", 5}}, {"channel", {"255", 6}}},
                 "",
                 0},
        SKeyCase{"MissingHost", {{"channel", {"1", 6}}}, "[output out] needs host", 3},
        SKeyCase{"PortZero",
                 {{"host", {"h", 4}}, {"port", {"0", 5}}},
                 "port must be a whole number 1 to 65535",
                 5},
        SKeyCase{"ChannelTooHigh",
                 {{"host", {"h", 4}}, {"channel", {"256", 6}}},
                 "channel must be a whole number 0 to 255",
                 6},
        SKeyCase{"UnknownKey",
                 {{"host", {"h", 4}}, {"timeout", {"2", 7}}},
                 "unknown key timeout for an output of type opc",
                 7}),
    KeyCaseName);

TEST(OpcKeys, LedsMustFitOneFrame) {
  CheckKeyCase(&COpcOutput::Create, "opc", OpcMaxLeds(3),
               {"Fits", {{"host", {"127.0.0.1", 4}}}, "", 0});
  CheckKeyCase(
      &COpcOutput::Create, "opc", OpcMaxLeds(3) + 1,
      {"TooMany", {{"host", {"h", 4}}}, "leds must be at most 21845 for an opc output", 3});
  CheckKeyCase(&COpcOutput::Create, "opc", 16383, {"FitsRgbw", {{"host", {"h", 4}}}, "", 0}, 4);
  CheckKeyCase(&COpcOutput::Create, "opc", 16384,
               {"TooManyRgbw",
                {{"host", {"h", 4}}},
                "leds must be at most 16383 for an opc output with four channels",
                3},
               4);
}

}  // namespace
