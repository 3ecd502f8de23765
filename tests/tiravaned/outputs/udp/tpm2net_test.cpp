/*
 * Cuts frames into numbered TPM2.NET packets and checks the packets, the output that sends them
 * and the limits on its keys. Tpm2NetFrames undoes the cutting: it checks the framing of each
 * packet and joins the data, so that the size table and the output test can compare complete
 * frames with what went in. A frame is over when the packet number equals the packet count, which
 * leaves room for 255 packets at most.
 */
#include "outputs/udp/tpm2net.h"

#include <gtest/gtest.h>

#include "outputtestsupport.h"

namespace {

// A frame put together from TPM2.NET packets as the published layout gives them: 0x9C, 0xDA, the
// data size (big-endian), the packet number from 1, the packet count, the data, 0x36. The
// packets of a frame come in order; any fault fails the test.
std::vector<std::vector<uint8_t>> Tpm2NetFrames(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> frame;
  // The number the next packet must carry, back at 1 once a frame is complete.
  int expected = 1;
  for (const std::vector<uint8_t>& p : packets) {
    EXPECT_GE(p.size(), 7u);
    // EXPECT_GE doesn't stop the function, so short packets are skipped before the reads below.
    // Six header bytes and the end byte make 7, a packet without data.
    if (p.size() < 7) continue;
    EXPECT_EQ(p[0], 0x9C);
    EXPECT_EQ(p[1], 0xDA);
    const size_t size = p[2] << 8 | p[3];
    EXPECT_EQ(p.size(), 6 + size + 1);
    EXPECT_EQ(p.back(), 0x36);
    EXPECT_EQ(p[4], expected) << "packet number";
    EXPECT_GE(p[5], p[4]) << "packet count";
    frame.insert(frame.end(), p.begin() + 6, p.end() - 1);
    // Continues from the number received rather than the one expected, so a single gap isn't
    // reported again for the packets after it.
    expected = p[4] + 1;
    if (p[4] == p[5]) {
      frames.push_back(frame);
      frame.clear();
      expected = 1;
    }
  }
  EXPECT_TRUE(frame.empty()) << "a frame without its last packet";
  return frames;
}

TEST(Tpm2NetPackets, OneLedByteExact) {
  EXPECT_EQ(Tpm2NetPackets({10, 20, 30}, 170),
            (std::vector<std::vector<uint8_t>>{{0x9C, 0xDA, 0x00, 0x03, 1, 1, 10, 20, 30, 0x36}}));
  EXPECT_EQ(
      Tpm2NetPackets({10, 20, 30, 40}, 170, 4),
      (std::vector<std::vector<uint8_t>>{{0x9C, 0xDA, 0x00, 0x04, 1, 1, 10, 20, 30, 40, 0x36}}));
}

// per counts LEDs but sizes counts bytes: 171 LEDs of 4 channels at 170 per packet give 680 and 4.
struct STpm2NetCase {
  int leds, per, channels;
  std::vector<int> sizes;  // data bytes per packet
};

void PrintTo(const STpm2NetCase& c, std::ostream* os) {
  *os << c.leds << " LEDs of " << c.channels << " per " << c.per;
}

class Tpm2NetPacketsTest : public testing::TestWithParam<STpm2NetCase> {};

TEST_P(Tpm2NetPacketsTest, SplitsIntoNumberedPackets) {
  const STpm2NetCase& c = GetParam();
  const std::vector<uint8_t> rgb = Bytes(size_t(c.leds) * c.channels);
  const std::vector<std::vector<uint8_t>> packets = Tpm2NetPackets(rgb, c.per, c.channels);
  ASSERT_EQ(packets.size(), c.sizes.size());
  for (size_t i = 0; i < packets.size(); i++) {
    EXPECT_EQ(packets[i].size(), 7u + c.sizes[i]) << i;
    // The count must be right in each packet; Tpm2NetFrames accepts any count that isn't below the
    // packet number.
    EXPECT_EQ(packets[i][5], c.sizes.size()) << i;
  }
  EXPECT_EQ(Tpm2NetFrames(packets), std::vector<std::vector<uint8_t>>{rgb});
}

// 255 LEDs at one per packet reach the highest packet number that fits into its byte.
INSTANTIATE_TEST_SUITE_P(Sizes, Tpm2NetPacketsTest,
                         testing::Values(STpm2NetCase{1, 170, 3, {3}},
                                         STpm2NetCase{170, 170, 3, {510}},
                                         STpm2NetCase{171, 170, 3, {510, 3}},
                                         STpm2NetCase{170, 170, 4, {680}},
                                         STpm2NetCase{171, 170, 4, {680, 4}},
                                         STpm2NetCase{255, 1, 3, std::vector<int>(255, 3)}),
                         [](const testing::TestParamInfo<STpm2NetCase>& info) {
                           return "Leds" + std::to_string(info.param.leds) + "Of" +
                                  std::to_string(info.param.channels) + "Per" +
                                  std::to_string(info.param.per);
                         });

TEST(Tpm2NetOutput, SendsEveryFrameToTheHostInPackets) {
  CUdpListener device;
  // 400 LEDs at 150 per packet make three packets of 150, 150 and 100 LEDs, so the first frame is
  // complete after 3 datagrams and the second after 6.
  CTpm2NetOutput output("t", 400, {"127.0.0.1", device.Port(), 150, 3});
  std::vector<std::vector<uint8_t>> received;
  output.Show(Pattern(400, 0), GetTimeUs());
  RunUntilReceived(output, device, 3, received);
  output.Show(Pattern(400, 1), GetTimeUs());
  RunUntilReceived(output, device, 6, received);
  EXPECT_EQ(Tpm2NetFrames(received),
            (std::vector<std::vector<uint8_t>>{Pattern(400, 0), Pattern(400, 1)}));
  EXPECT_EQ(output.Target(), "127.0.0.1:" + std::to_string(device.Port()));
}

class Tpm2NetKeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(Tpm2NetKeysTest, ChecksItsKeys) {
  CheckKeyCase(&CTpm2NetOutput::Create, "tpm2net", 1000, GetParam());
}

// 1000 LEDs at 3 per packet need 1000 / 3 rounded up, 334 packets, which the one-byte count can't
// express. The value 3 is in range by itself, so the refusal depends on the LED count, yet it is
// reported at the line of per_packet.
INSTANTIATE_TEST_SUITE_P(
    Keys, Tpm2NetKeysTest,
    testing::Values(
        SKeyCase{"Accepted",
                 {{"host", {"127.0.0.1", 4}}, {"port", {"65506", 5}}, {"per_packet", {"496", 6}}},
                 "",
                 0},
        SKeyCase{"MissingHost", {{"port", {"9", 5}}}, "[output out] needs host", 3},
        SKeyCase{"PerPacketTooLarge",
                 {{"host", {"h", 4}}, {"per_packet", {"497", 6}}},
                 "per_packet must be a whole number 1 to 496",
                 6},
        SKeyCase{"TooManyPackets",
                 {{"host", {"h", 4}}, {"per_packet", {"3", 6}}},
                 "1000 LEDs need 334 packets of 3, more than the 255 of a frame",
                 6},
        SKeyCase{"UnknownKey",
                 {{"host", {"h", 4}}, {"universe", {"1", 7}}},
                 "unknown key universe for an output of type tpm2net",
                 7}),
    KeyCaseName);

TEST(Tpm2NetKeys, RgbwPacketsHoldFewerLeds) {
  // Both limits come to the same data size: 496 * 3 and 372 * 4 are 1488 bytes. The value 373,
  // fine for RGB, is therefore refused with four channels.
  CheckKeyCase(&CTpm2NetOutput::Create, "tpm2net", 100,
               {"Rgbw",
                {{"host", {"h", 4}}, {"per_packet", {"373", 6}}},
                "per_packet must be a whole number 1 to 372",
                6},
               4);
}

}  // namespace
