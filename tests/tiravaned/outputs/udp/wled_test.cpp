/*
 * Checks the WLED UDP output at three levels: the bytes of the packets, the schedule by which they
 * are sent, and the config keys. The packet tests compare WledPackets with bytes built by hand;
 * the later socket tests then use WledPackets itself as the reference for what a loopback listener
 * receives. Schedule tests pass made-up microsecond times to Show, LetGo and SettleAt, so
 * deadlines read from NextTick can be compared exactly. Tests that need a lookup or a real wait
 * run the output's loop through RunUntil instead.
 */
#include "outputs/udp/wled.h"

#include <gtest/gtest.h>

#include "outputtestsupport.h"

namespace {

struct SPacketCase {
  int leds;
  int timeout;
  // Per packet: the start LED and the LED count.
  std::vector<std::pair<int, int>> packets;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SPacketCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SPacketCase& c, std::ostream* os) { *os << c.leds << " LEDs"; }

class WledPacketsTest : public testing::TestWithParam<SPacketCase> {};

// Builds packet i independently of WledPackets, with the start LED high byte first. For 491 LEDs,
// packet 1 starts at LED 489 (0x01E9), so it is 4, 2, 0x01, 0xE9 and then the 6 colour bytes of
// the last two LEDs.
std::vector<uint8_t> Expected(const SPacketCase& c, size_t i, const std::vector<uint8_t>& rgb) {
  auto [start, count] = c.packets[i];
  std::vector<uint8_t> packet;
  // The short header has no start index, so it serves only a frame that fits whole: 2 + 490 * 3 =
  // 1472 bytes, the UDP payload of a 1500-byte IPv4 packet. The longer header leaves room for 489
  // LEDs, 1471 bytes.
  if (c.packets.size() == 1 && c.leds <= 490)
    packet = {2, uint8_t(c.timeout)};
  else
    packet = {4, uint8_t(c.timeout), uint8_t(start >> 8), uint8_t(start & 0xff)};
  packet.insert(packet.end(), rgb.begin() + start * 3, rgb.begin() + (start + count) * 3);
  return packet;
}

TEST_P(WledPacketsTest, SplitsByteExact) {
  const SPacketCase& c = GetParam();
  std::vector<uint8_t> rgb = Pattern(c.leds);
  std::vector<std::vector<uint8_t>> packets = WledPackets(rgb, c.timeout);
  // Fatal on a mismatch, since the loop below indexes c.packets by the number of packets produced.
  ASSERT_EQ(packets.size(), c.packets.size());
  for (size_t i = 0; i < packets.size(); i++) EXPECT_EQ(packets[i], Expected(c, i, rgb)) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WledPacketsTest,
                         testing::Values(SPacketCase{1, 2, {{0, 1}}},
                                         SPacketCase{490, 255, {{0, 490}}},
                                         SPacketCase{491, 2, {{0, 489}, {489, 2}}},
                                         SPacketCase{1000, 7, {{0, 489}, {489, 489}, {978, 22}}}),
                         [](const testing::TestParamInfo<SPacketCase>& info) {
                           // Test names must be unique within the suite, so each case needs its
                           // own LED count.
                           return "Leds" + std::to_string(info.param.leds);
                         });

TEST(WledPackets, RgbwGoesInOneDrgbwPacket) {
  EXPECT_EQ(WledPackets({1, 2, 3, 4}, 2, 4),
            (std::vector<std::vector<uint8_t>>{{3, 2, 1, 2, 3, 4}}));
  // Pattern makes three bytes per LED: 367 RGBW LEDs need 1468 bytes, so 490 RGB LEDs are asked
  // for (1470 bytes) and the surplus is cut off below.
  const std::vector<uint8_t> full = Pattern(367 * 4 / 3 + 1);
  const std::vector<uint8_t> rgbw(full.begin(), full.begin() + 367 * 4);
  std::vector<uint8_t> expected{3, 255};
  expected.insert(expected.end(), rgbw.begin(), rgbw.end());
  EXPECT_EQ(WledPackets(rgbw, 255, 4), std::vector<std::vector<uint8_t>>{expected});
}

TEST(WledOutput, TakesAtMost367RgbwLeds) {
  const SKeyCase host{"Host", {{"host", {"127.0.0.1", 4}}}, "", 0};
  CheckKeyCase(&CWledOutput::Create, "wled", 367, host, 4);
  // One LED more would make 2 + 368 * 4 = 1474 bytes, past the 1472 that fit. The keys are those
  // of the accepted case, so only the LED count differs.
  CheckKeyCase(&CWledOutput::Create, "wled", 368,
               {"TooMany", host.keys,
                "a wled output takes at most 367 RGBW LEDs (one DRGBW packet); for more, use "
                "type = ddp, which WLED takes too",
                3},
               4);
}

TEST(WledPackets, LargestLayoutStartsFitSixteenBits) {
  // 134 full packets cover 65526 LEDs and the 135th carries the last 10. Its start, 65526, is
  // still below 65536, so two bytes hold it.
  std::vector<std::vector<uint8_t>> packets = WledPackets(Pattern(65536), 2);
  ASSERT_EQ(packets.size(), 135u);
  const std::vector<uint8_t>& last = packets.back();
  EXPECT_EQ((last[2] << 8) | last[3], 134 * 489);
  EXPECT_EQ(last.size(), 4u + (65536 - 134 * 489) * 3);
}

// Collects datagrams inside the condition that RunUntil polls, so sending and receiving advance
// together. The count is tested before Take, so a datagram beyond count is left in the listener.
std::vector<std::vector<uint8_t>> Receive(CUdpListener& listener, CWledOutput& output,
                                          size_t count) {
  std::vector<std::vector<uint8_t>> packets;
  RunUntil(output, [&] {
    std::vector<uint8_t> packet;
    while (packets.size() < count && listener.Take(packet)) packets.push_back(packet);
    return packets.size() >= count;
  });
  return packets;
}

TEST(WledOutput, SendsFramesToTheDevice) {
  // One size goes out as a single packet, the other as three, which must arrive in order.
  for (int leds : {3, 1000}) {
    CUdpListener device;
    ASSERT_GT(device.Port(), 0);
    CWledOutput output("w", leds, {"127.0.0.1", device.Port(), 5});
    std::vector<uint8_t> rgb = Pattern(leds);
    output.Show(rgb, GetTimeUs());
    std::vector<std::vector<uint8_t>> expected = WledPackets(rgb, 5);
    EXPECT_EQ(Receive(device, output, expected.size()), expected) << leds;
  }
}

// Let go, a device returns to its own programme within its timeout: nothing more is sent; one
// that never times out gets the last frame again with a timeout of 2 s.
TEST(WledOutput, LetGoStopsTheResends) {
  const int64_t t0 = 1000000000;
  for (int timeout : {1, 255}) {
    CUdpListener device;
    CWledOutput output("w", 2, {"127.0.0.1", device.Port(), timeout});
    SettleAt(output, t0);
    output.Show(Pattern(2), t0);
    std::vector<uint8_t> packet;
    ASSERT_TRUE(device.Wait(packet)) << timeout;
    output.LetGo(t0);
    SettleAt(output, t0);
    if (timeout == 255) {
      ASSERT_TRUE(device.Wait(packet));
      EXPECT_EQ(packet, WledPackets(Pattern(2), 2)[0]);
    }
    // The largest int64_t means that no tick is due, so no resend is pending.
    EXPECT_EQ(output.NextTick(), std::numeric_limits<int64_t>::max()) << timeout;
    // Ten seconds on is far past the half second after which a timeout of 1 would have caused a
    // resend.
    SettleAt(output, t0 + 10000000);
    EXPECT_FALSE(device.Wait(packet, 50)) << timeout;
    // The next frame takes the device again, and is kept up again.
    output.Show(Pattern(2, 1), t0 + 20000000);
    ASSERT_TRUE(device.Wait(packet)) << timeout;
    EXPECT_EQ(packet, WledPackets(Pattern(2, 1), timeout)[0]);
    if (timeout == 1) {
      EXPECT_EQ(output.NextTick(), t0 + 20000000 + 500000);
    }
  }
}

TEST(WledOutput, LooksHostNamesUp) {
  CUdpListener device;
  // A name instead of an address takes the lookup path, so the frame can leave only once the loop
  // has run; Receive does that.
  CWledOutput output("w", 2, {"localhost", device.Port(), 2});
  output.Show(Pattern(2), GetTimeUs());
  EXPECT_EQ(Receive(device, output, 1), WledPackets(Pattern(2), 2));
}

TEST(WledOutput, ResendsAStillPictureBeforeTheDeviceTimesOut) {
  CUdpListener device;
  CWledOutput output("w", 2, {"127.0.0.1", device.Port(), 1});
  output.Show(Pattern(2), GetTimeUs());
  std::vector<std::vector<uint8_t>> packets = Receive(device, output, 2);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1], packets[0]);
}

// The schedule of the resend that keeps a still picture up: half the device's timeout after the
// last frame went out.
TEST(WledOutput, StillPictureIsSentAgainAtHalfTheTimeout) {
  const int64_t t0 = 1000000000;
  // 1 is the smallest timeout the keys accept and 254 the largest that still needs resends; 7
  // gives a half that is not a whole second.
  for (int timeout : {1, 2, 7, 254}) {
    CUdpListener device;
    CWledOutput output("w", 2, {"127.0.0.1", device.Port(), timeout});
    SettleAt(output, t0);
    output.Show(Pattern(2), t0);
    std::vector<uint8_t> packet;
    ASSERT_TRUE(device.Wait(packet)) << timeout;
    // Half of the timeout in microseconds: 7 s gives 3500000.
    const int64_t half = int64_t(timeout) * 500000;
    EXPECT_EQ(output.NextTick(), t0 + half) << timeout;
    // Nothing before it is due; the same frame when it is; then the next one half a timeout on.
    SettleAt(output, t0 + half - 1);
    EXPECT_FALSE(device.Wait(packet, 50)) << timeout;
    SettleAt(output, t0 + half);
    ASSERT_TRUE(device.Wait(packet)) << timeout;
    EXPECT_EQ(packet, WledPackets(Pattern(2), timeout)[0]);
    // The resend counts as the last sending, so the next deadline is measured from t0 + half.
    EXPECT_EQ(output.NextTick(), t0 + 2 * half) << timeout;
    // A new frame moves the resend on.
    output.Show(Pattern(2, 1), t0 + half + 300);
    // Measured from the new frame at t0 + half + 300; the deadline set by the resend, t0 + 2 *
    // half, no longer holds.
    EXPECT_EQ(output.NextTick(), t0 + 2 * half + 300) << timeout;
  }
}

TEST(WledOutput, NeverTimeoutNeedsNoResend) {
  CUdpListener device;
  CWledOutput output("w", 2, {"127.0.0.1", device.Port(), 255});
  output.Show(Pattern(2), GetTimeUs());
  ASSERT_EQ(Receive(device, output, 1).size(), 1u);
  EXPECT_EQ(output.NextTick(), std::numeric_limits<int64_t>::max());
}

TEST(WledOutput, UnknownHostDoesNotBlockAndRetries) {
  CWledOutput output("w", 2, {kUnknownHost, 21324, 2});
  output.Show(Pattern(2), GetTimeUs());
  // The lookup runs on its own thread: the loop keeps polling, and a failed lookup leads to a
  // later attempt rather than a dead output.
  RunUntil(
      output, [&] { return output.PollFd() < 0; }, 60000);
  // A finite tick after the failed lookup shows that another attempt is scheduled.
  EXPECT_LT(output.NextTick(), std::numeric_limits<int64_t>::max());
  output.Flush(100000);
}

class WledKeysTest : public testing::TestWithParam<SKeyCase> {};

// The number beside each key stands for its config line, and a rejected value is expected to be
// reported with it: the bad port above carries 5, and so does its error.
TEST_P(WledKeysTest, ChecksItsKeys) { CheckKeyCase(&CWledOutput::Create, "wled", 10, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Keys, WledKeysTest,
    testing::Values(
        SKeyCase{"Accepted",
                 {{"host", {"127.0.0.1", 4}}, {"port", {"9", 5}}, {"timeout", {"255", 6}}},
                 "",
                 0},
        SKeyCase{"MissingHost", {{"port", {"9", 5}}}, "[output out] needs host", 3},
        SKeyCase{"PortTooHigh",
                 {{"host", {"h", 4}}, {"port", {"65536", 5}}},
                 "port must be a whole number 1 to 65535",
                 5},
        SKeyCase{"TimeoutZero",
                 {{"host", {"h", 4}}, {"timeout", {"0", 6}}},
                 "timeout must be a whole number 1 to 255",
                 6},
        SKeyCase{"TimeoutFraction",
                 {{"host", {"h", 4}}, {"timeout", {"2.5", 6}}},
                 "timeout must be a whole number 1 to 255",
                 6},
        SKeyCase{"UnknownKey",
                 {{"host", {"h", 4}}, {"channel", {"1", 7}}},
                 "unknown key channel for an output of type wled",
                 7}),
    KeyCaseName);

}  // namespace
