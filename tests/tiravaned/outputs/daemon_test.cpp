// The LED controller outputs inside the real daemon: per-output colour order and gamma, the
// ending at shutdown and after the last client (let go, or the idle colour), and clients still
// served while outputs stall.
#include "daemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "lineclient.h"
#include "outputs/adalight.h"
#include "outputs/opc.h"
#include "outputs/udp/wled.h"
#include "outputtestsupport.h"
#include "timeutils.h"

namespace {

std::string Light(const std::string& name, const std::string& output, const std::string& leds,
                  const std::string& hscan) {
  return "\n[light " + name + "]\noutput = " + output + "\nleds = " + leds + "\nhscan = " + hscan +
         "\nvscan = 0 1\n";
}

// Reads from fd until frame appears in data at or after *from, at most timeoutms; *from then
// points past it.
bool WaitForFrame(int fd, std::vector<uint8_t>& data, const std::vector<uint8_t>& frame,
                  size_t* from, int timeoutms = 10000) {
  int64_t deadline = GetTimeUs() + int64_t(timeoutms) * 1000;
  for (;;) {
    ReadAvailable(fd, data);
    auto found = std::search(data.begin() + *from, data.end(), frame.begin(), frame.end());
    if (found != data.end()) {
      *from = (found - data.begin()) + frame.size();
      return true;
    }
    if (GetTimeUs() >= deadline) return false;
    pollfd pfd{fd, POLLIN, 0};
    poll(&pfd, 1, 50);
  }
}

bool WaitForPacket(CUdpListener& listener, const std::vector<uint8_t>& wanted) {
  int64_t deadline = GetTimeUs() + 10000000;
  std::vector<uint8_t> packet;
  while (GetTimeUs() < deadline)
    if (listener.Wait(packet, 100) && packet == wanted) return true;
  return false;
}

CUniqueFd AcceptWithin(CTcpListener& listener, int timeoutms = 10000) {
  int64_t deadline = GetTimeUs() + int64_t(timeoutms) * 1000;
  CUniqueFd peer = listener.Accept();
  while (!peer.Valid() && GetTimeUs() < deadline) {
    usleep(20000);
    peer = listener.Accept();
  }
  return peer;
}

uint8_t Gamma(int value, double gamma) {
  return uint8_t(std::lround(255.0 * std::pow(value / 255.0, gamma)));
}

std::vector<uint8_t> Repeat(std::vector<uint8_t> triple, int count) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < count; i++) rgb.insert(rgb.end(), triple.begin(), triple.end());
  return rgb;
}

TEST(OutputsInDaemon, EachOutputHasItsOrderAndGammaAndEndsBlack) {
  CUdpListener wled;
  CTcpListener opc;
  CPty board;
  ASSERT_TRUE(board.Ok());
  // The client stays the source until the daemon stops: the only black frame after its colours
  // is the one of the shutdown.
  std::ostringstream config;
  config << "[daemon]\nsilence = 3600\n\n[output w]\ntype = wled\nhost = 127.0.0.1\nport = "
         << wled.Port() << "\nleds = 3\norder = grb\ngamma = 2\n"
         << "\n[output o]\ntype = opc\nhost = 127.0.0.1\nport = " << opc.Port()
         << "\nchannel = 2\nleds = 3\norder = bgr\n"
         << "\n[output a]\ntype = adalight\ndevice = " << board.SlavePath()
         << "\nboot = 0\nleds = 3\norder = brg\ngamma = 0.5\n"
         << Light("lw", "w", "0-2", "0 0.3") << Light("lo", "o", "0-2", "0.3 0.6")
         << Light("la", "a", "0-2", "0.6 1");
  CDaemon daemon(config.str());
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CUniqueFd opcpeer = AcceptWithin(opc);
  ASSERT_TRUE(opcpeer.Valid()) << daemon.Stderr();

  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("rgb 1 200 100 50 200 100 50 200 100 50"), "ok");

  EXPECT_TRUE(WaitForPacket(
      wled, WledPackets(Repeat({Gamma(100, 2), Gamma(200, 2), Gamma(50, 2)}, 3), 2)[0]))
      << daemon.Stderr();
  std::vector<uint8_t> opcdata, boarddata;
  size_t opcat = 0, boardat = 0;
  EXPECT_TRUE(WaitForFrame(opcpeer.Get(), opcdata, OpcFrame(2, Repeat({50, 100, 200}, 3)), &opcat));
  EXPECT_TRUE(WaitForFrame(
      board.Master(), boarddata,
      AdalightFrame(Repeat({Gamma(50, 0.5), Gamma(200, 0.5), Gamma(100, 0.5)}, 3)), &boardat));

  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
  std::vector<uint8_t> black(9, 0);
  EXPECT_TRUE(WaitForPacket(wled, WledPackets(black, 2)[0]));
  EXPECT_TRUE(WaitForFrame(opcpeer.Get(), opcdata, OpcFrame(2, black), &opcat));
  EXPECT_TRUE(WaitForFrame(board.Master(), boarddata, AdalightFrame(black), &boardat));
}

TEST(OutputsInDaemon, ClientsAreServedWhileOutputsStall) {
  // A server that takes the connection and never reads, a controller that never reads either (its
  // socket's buffer fills; tests send only to loopback), one whose name cannot be found, and a
  // board that never greets.
  CTcpListener stalled;
  CUdpListener deaf;
  CPty board;
  ASSERT_TRUE(board.Ok());
  std::ostringstream config;
  config << "[output o]\ntype = opc\nhost = 127.0.0.1\nport = " << stalled.Port()
         << "\nleds = 20000\n"
         << "\n[output far]\ntype = wled\nhost = 127.0.0.1\nport = " << deaf.Port()
         << "\nleds = 1000\n"
         << "\n[output unknown]\ntype = wled\nhost = " << kUnknownHost << "\nleds = 10\n"
         << "\n[output a]\ntype = adalight\ndevice = " << board.SlavePath()
         << "\nboot = 60\nleds = 10\n"
         << "\n[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 1\n"
         << Light("lo", "o", "0-19999", "0 0.25") << Light("lf", "far", "0-999", "0.25 0.5")
         << Light("lu", "unknown", "0-9", "0.5 0.6") << Light("la", "a", "0-9", "0.6 0.75")
         << Light("lt", "out", "0", "0.75 1");
  CDaemon daemon(config.str());
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CUniqueFd peer = AcceptWithin(stalled);
  ASSERT_TRUE(peer.Valid()) << daemon.Stderr();

  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  for (int i = 0; i < 300; i++) {
    int v = i % 256;
    std::string rgb = "rgb 1";
    for (int light = 0; light < 5; light++)
      rgb += " " + std::to_string(v) + " 0 " + std::to_string(255 - v);
    ASSERT_EQ(client.Ask(rgb), "ok") << i << "\n" << daemon.Stderr();
  }
  EXPECT_EQ(client.Ask("ping"), "ok 1");
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out 43,0,212"; }))
      << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
}

// After the last client leaves, a released WLED controller sees the fade, then nothing more: its
// last frame carries its timeout, after which it returns to its own programme.
TEST(OutputsInDaemon, AReleasedWledSeesTheFadeThenNothing) {
  CUdpListener wled;
  CDaemon daemon("[daemon]\nfade = 0.3\n[output w]\ntype = wled\nhost = 127.0.0.1\nport = " +
                 std::to_string(wled.Port()) + "\ntimeout = 1\nleds = 1\n" +
                 Light("l", "w", "0", "0 1"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  {
    CLineClient client(daemon.Port());
    ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
    ASSERT_EQ(client.Ask("rgb 1 200 100 50"), "ok");
    ASSERT_TRUE(WaitForPacket(wled, {2, 1, 200, 100, 50})) << daemon.Stderr();
  }
  // Resends come every half second while the device is held: 1.5 s of quiet means let go.
  const std::vector<std::vector<uint8_t>> packets = UntilQuiet(wled, 1500);
  ASSERT_GE(packets.size(), 3u) << "the fade's steps";
  for (size_t i = 1; i < packets.size(); i++) {
    ASSERT_EQ(packets[i].size(), 5u);
    EXPECT_EQ(packets[i][1], 1) << "the timeout";
    EXPECT_LE(packets[i][2], packets[i - 1][2]) << "fading";
  }
  EXPECT_EQ(packets.back(), (std::vector<uint8_t>{2, 1, 0, 0, 0}));
  // The stop of a let-go output sends nothing.
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
  std::vector<uint8_t> packet;
  EXPECT_FALSE(wled.Wait(packet, 300));
}

// With an idle colour the controller is held in that colour while no client is a source, and a
// client that comes back takes over at once.
TEST(OutputsInDaemon, TheIdleColourStaysUntilAClientComes) {
  CUdpListener wled;
  CDaemon daemon("[daemon]\nfade = 0.2\n[output w]\ntype = wled\nhost = 127.0.0.1\nport = " +
                 std::to_string(wled.Port()) + "\ntimeout = 1\nleds = 2\nidle = colour 10 20 30\n" +
                 Light("l", "w", "0", "0 1"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  // From the start, every LED, mapped or not.
  const std::vector<uint8_t> idle{2, 1, 10, 20, 30, 10, 20, 30};
  ASSERT_TRUE(WaitForPacket(wled, idle)) << daemon.Stderr();
  {
    CLineClient client(daemon.Port());
    ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
    ASSERT_EQ(client.Ask("rgb 1 200 100 50"), "ok");
    ASSERT_TRUE(WaitForPacket(wled, {2, 1, 200, 100, 50, 0, 0, 0})) << daemon.Stderr();
  }
  ASSERT_TRUE(WaitForPacket(wled, idle)) << daemon.Stderr();
  // Held: the still picture is sent again at half the timeout.
  std::vector<uint8_t> packet;
  ASSERT_TRUE(wled.Wait(packet, 2000));
  EXPECT_EQ(packet, idle);
  // The stop ends the same way.
  std::vector<uint8_t> last;
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
  while (wled.Wait(packet, 300)) last = packet;
  EXPECT_EQ(last, idle);
}

// The example config as shipped, or with its [output strip] swapped for the commented-out
// alternative of the given type.
std::string ExampleConfig(const std::string& type) {
  std::ifstream in(TIRAVANE_EXAMPLE_CONFIG);
  std::stringstream whole;
  whole << in.rdbuf();
  std::vector<std::string> blocks;
  std::string block, line;
  for (std::istringstream lines(whole.str()); std::getline(lines, line);) {
    if (line.empty()) {
      blocks.push_back(block);
      block.clear();
    } else {
      block += line + "\n";
    }
  }
  blocks.push_back(block);
  std::string text;
  for (const std::string& b : blocks) {
    bool active =
        b.find("\n[output strip]\n") != std::string::npos || b.rfind("[output strip]", 0) == 0;
    bool alternative = b.find("\n#[output strip]\n#type = " + type + "\n") != std::string::npos;
    if (alternative) {
      // Its leading comment stays; from the section header on, one '#' goes.
      std::istringstream lines(b);
      bool section = false;
      while (std::getline(lines, line)) {
        section = section || line == "#[output strip]";
        text += (section ? line.substr(1) : line) + "\n";
      }
    } else if (!active || type == "wled") {
      text += b;
    }
    text += "\n";
  }
  return text;
}

// The config with every host and port key pointed at 127.0.0.1:port, so that the example's
// controller address (a private one) gets nothing from a test.
std::string OnLoopback(const std::string& config, int port) {
  std::string text, line;
  for (std::istringstream lines(config); std::getline(lines, line);) {
    if (line.rfind("host = ", 0) == 0) line = "host = 127.0.0.1";
    if (line.rfind("port = ", 0) == 0) line = "port = " + std::to_string(port);
    text += line + "\n";
  }
  return text;
}

class ExampleConfigTest : public testing::TestWithParam<std::string> {};

TEST_P(ExampleConfigTest, StartsWithSixtyLights) {
  CUdpListener udp;
  CTcpListener tcp;
  std::string config =
      OnLoopback(ExampleConfig(GetParam()), GetParam() == "opc" ? tcp.Port() : udp.Port());
  ASSERT_NE(config.find("type = " + GetParam() + "\n"), std::string::npos) << config;
  CDaemon daemon(config);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  EXPECT_EQ(client.Ask("lights"), "lights 60");
  std::string line;
  for (int i = 0; i < 60; i++) ASSERT_TRUE(client.ReadLine(line));
  std::string rgb = "rgb 1";
  for (int i = 0; i < 60; i++) rgb += " 10 20 30";
  EXPECT_EQ(client.Ask(rgb), "ok");
  std::vector<uint8_t> packet;
  if (GetParam() != "adalight" && GetParam() != "tpm2" && GetParam() != "opc" &&
      GetParam() != "ola") {
    EXPECT_TRUE(udp.Wait(packet)) << "the client's frame";
  }
  EXPECT_EQ(daemon.Stop(), 0) << daemon.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Types, ExampleConfigTest,
                         testing::Values("wled", "adalight", "tpm2", "opc", "ddp", "e131", "artnet",
                                         "tpm2net", "ola"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
