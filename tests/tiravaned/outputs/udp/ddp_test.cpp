/*
 * Splits frames into DDP packets of at most 1440 data bytes and checks the sequence numbers of the
 * frames an output sends. Expected builds a packet a second time from its first LED and LED count,
 * so the size table can be compared byte for byte. The packets of one frame share a sequence
 * number, and the last one is marked by 0x41 in place of 0x40. The output test works out the
 * numbers itself and compares what a local listener receives.
 */
#include "outputs/udp/ddp.h"

#include <gtest/gtest.h>

#include "outputtestsupport.h"

namespace {

TEST(DdpPackets, OneLedByteExact) {
  std::vector<std::vector<uint8_t>> packets = DdpPackets({10, 20, 30}, 5);
  std::vector<std::vector<uint8_t>> expected{
      {0x41, 0x05, 0x0B, 0x01, 0, 0, 0, 0, 0, 3, 10, 20, 30}};
  EXPECT_EQ(packets, expected);
}

// A full packet holds 1440 / 3 = 480 RGB LEDs or 1440 / 4 = 360 RGBW LEDs.
struct SDdpCase {
  int leds;
  std::vector<std::pair<int, int>> packets;  // per packet: first LED and LED count
  int channels = 3;                          // 4: RGBW
};

void PrintTo(const SDdpCase& c, std::ostream* os) {
  *os << c.leds << (c.channels == 4 ? " RGBW" : "") << " LEDs";
}

class DdpPacketsTest : public testing::TestWithParam<SDdpCase> {};

// The header as the published format lays it out, written out field by field.
std::vector<uint8_t> Expected(int first, int count, bool last, int sequence,
                              const std::vector<uint8_t>& rgb, int channels = 3) {
  // The header counts bytes, not LEDs: RGBW LED 360 starts at byte 1440, written as 0, 0, 0x05,
  // 0xA0. The caller's rgb must reach offset + length.
  uint32_t offset = first * channels, length = count * channels;
  std::vector<uint8_t> packet{uint8_t(last ? 0x41 : 0x40),
                              uint8_t(sequence),
                              uint8_t(channels == 4 ? 0x1B : 0x0B),
                              0x01,
                              uint8_t(offset >> 24),
                              uint8_t(offset >> 16 & 0xFF),
                              uint8_t(offset >> 8 & 0xFF),
                              uint8_t(offset & 0xFF),
                              uint8_t(length >> 8),
                              uint8_t(length & 0xFF)};
  packet.insert(packet.end(), rgb.begin() + offset, rgb.begin() + offset + length);
  return packet;
}

TEST_P(DdpPacketsTest, SplitsByteExact) {
  const SDdpCase& c = GetParam();
  // Pattern makes three bytes per LED, so the byte count is turned into triples plus one spare and
  // then cut. One RGBW LED asks for 4 / 3 + 1 = 2 triples, 6 bytes, cut to 4; without the spare,
  // the resize would fill up with a zero.
  std::vector<uint8_t> rgb = Pattern(c.leds * c.channels / 3 + 1);
  rgb.resize(size_t(c.leds) * c.channels);
  std::vector<std::vector<uint8_t>> packets = DdpPackets(rgb, 15, c.channels);
  ASSERT_EQ(packets.size(), c.packets.size());
  for (size_t i = 0; i < packets.size(); i++) {
    auto [first, count] = c.packets[i];
    EXPECT_EQ(packets[i], Expected(first, count, i + 1 == packets.size(), 15, rgb, c.channels))
        << i;
    // Ten header bytes and 1440 of data stay below the 1472 bytes a UDP datagram can carry
    // unfragmented over an MTU of 1500.
    EXPECT_LE(packets[i].size(), 10u + 1440u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DdpPacketsTest,
                         testing::Values(SDdpCase{1, {{0, 1}}}, SDdpCase{480, {{0, 480}}},
                                         SDdpCase{481, {{0, 480}, {480, 1}}},
                                         SDdpCase{1000, {{0, 480}, {480, 480}, {960, 40}}},
                                         SDdpCase{65536,
                                                  [] {
                                                    std::vector<std::pair<int, int>> p;
                                                    // 136 full packets cover 65280 LEDs and leave 256
                                                    // for the last. Its offset, 195840 or 0x02FD00,
                                                    // needs three bytes, so the wider offset fields are
                                                    // tested too.
                                                    for (int i = 0; i < 136; i++)
                                                      p.push_back({i * 480, 480});
                                                    p.push_back({136 * 480, 65536 - 136 * 480});
                                                    return p;
                                                  }()},
                                         SDdpCase{1, {{0, 1}}, 4}, SDdpCase{360, {{0, 360}}, 4},
                                         SDdpCase{361, {{0, 360}, {360, 1}}, 4}),
                         [](const testing::TestParamInfo<SDdpCase>& info) {
                           // Without the prefix, the RGB and RGBW cases of one LED would both be
                           // named Leds1, and GoogleTest demands unique names.
                           return std::string(info.param.channels == 4 ? "Rgbw" : "") + "Leds" +
                                  std::to_string(info.param.leds);
                         });

TEST(DdpPackets, SequenceRunsOneToFifteen) {
  // Zero is just the state before the first frame: 15 goes back to 1.
  for (auto [from, to] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {14, 15}, {15, 1}})
    EXPECT_EQ(NextDdpSequence(from), to) << from;
}

TEST(DdpOutput, SendsEachFrameWithTheNextSequence) {
  CUdpListener device;
  // 500 LEDs need two packets, 480 and 20 LEDs, so a number that advanced per packet instead of
  // per frame would be caught.
  CDdpOutput output("d", 500, {"127.0.0.1", device.Port()});
  std::vector<std::vector<uint8_t>> expected, received;
  // Sixteen frames: the sequence wraps from 15 to 1.
  for (int frame = 0; frame < 16; frame++) {
    std::vector<uint8_t> rgb = Pattern(500, frame);
    // Frame 0 has number 1, frame 14 has 15 and frame 15 has 1 again.
    for (const auto& packet : DdpPackets(rgb, frame % 15 + 1)) expected.push_back(packet);
    output.Show(rgb, GetTimeUs());
    RunUntilReceived(output, device, expected.size(), received);
  }
  EXPECT_EQ(received, expected);
}

class DdpKeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(DdpKeysTest, ChecksItsKeys) { CheckKeyCase(&CDdpOutput::Create, "ddp", 10, GetParam()); }

// An empty host is an error at its own line, 4, while an absent one has no line and is expected at
// 3.
INSTANTIATE_TEST_SUITE_P(
    Keys, DdpKeysTest,
    testing::Values(
        SKeyCase{"Accepted", {{"host", {"127.0.0.1", 4}}, {"port", {"4049", 5}}}, "", 0},
        SKeyCase{"MissingHost", {{"port", {"9", 5}}}, "[output out] needs host", 3},
        SKeyCase{"EmptyHost", {{"host", {"", 4}}}, "host must not be empty", 4},
        SKeyCase{"PortZero",
                 {{"host", {"h", 4}}, {"port", {"0", 5}}},
                 "port must be a whole number 1 to 65535",
                 5},
        SKeyCase{"UnknownKey",
                 {{"host", {"h", 4}}, {"universe", {"1", 7}}},
                 "unknown key universe for an output of type ddp",
                 7}),
    KeyCaseName);

}  // namespace
