/*
 * Cuts frames of LED bytes into Art-Net packets, one universe per packet, and checks both the
 * bytes and the output that sends them. The builder is tested alone first, against a handwritten
 * packet and a table of sizes; its result is then the expected value when a real output sends to a
 * listener on loopback. Sequence numbers live in a vector that the caller keeps between frames, so
 * an expectation that spans frames has to pass the same vector again. The key tests hand the
 * output's Create function to CheckKeyCase with an LED count.
 */
#include "outputs/udp/artnet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "outputtestsupport.h"

namespace {

TEST(ArtnetPackets, OneLedByteExact) {
  std::vector<uint8_t> sequences;
  // The two bytes of 0x1234 differ, so a swap would show: the low byte goes first, at 14. The
  // empty sequences make the first packet carry 1.
  std::vector<std::vector<uint8_t>> packets = ArtnetPackets({10, 20, 30}, {0x1234, 170}, sequences);
  std::vector<std::vector<uint8_t>> expected{{'A',  'r',  't',  '-',  'N',  'e',  't', 0,  //
                                              0x00, 0x50, 0x00, 0x0E,                      //
                                              1,    0,    0x34, 0x12, 0x00, 0x04,          //
                                              10,   20,   30,   0}};
  EXPECT_EQ(packets, expected);
}

// The channels must add up to leds * perled, which the test checks at its end.
struct SArtnetCase {
  int leds;
  int first, per;
  std::vector<int> channels;  // per packet, before padding
  int perled = 3;             // channels per LED: 4 for RGBW
};

void PrintTo(const SArtnetCase& c, std::ostream* os) { *os << c.leds << " LEDs"; }

class ArtnetPacketsTest : public testing::TestWithParam<SArtnetCase> {};

TEST_P(ArtnetPacketsTest, OneUniversePerPacket) {
  const SArtnetCase& c = GetParam();
  std::vector<uint8_t> rgb = Bytes(c.leds * c.perled);
  std::vector<uint8_t> sequences;
  std::vector<std::vector<uint8_t>> packets =
      ArtnetPackets(rgb, {c.first, c.per, c.perled}, sequences);
  ASSERT_EQ(packets.size(), c.channels.size());
  size_t at = 0;
  for (size_t i = 0; i < packets.size(); i++) {
    const std::vector<uint8_t>& p = packets[i];
    // The data length is rounded up to an even number: 3 gives 4 / 2 * 2 = 4, and 510 gives 511 /
    // 2 * 2 = 510.
    size_t n = c.channels[i], even = (n + 1) / 2 * 2;
    ASSERT_EQ(p.size(), 18 + even) << i;
    // Universes follow one another from first. The 171 LED case uses 255 and 256, which checks the
    // carry into the high byte.
    int universe = c.first + int(i);
    EXPECT_EQ(p[14], universe & 0xFF) << i;
    EXPECT_EQ(p[15], universe >> 8) << i;
    // The length is big-endian, unlike the universe before it, and includes the padding.
    EXPECT_EQ(p[16] << 8 | p[17], int(even)) << i;
    EXPECT_EQ(p[12], 1) << i;
    std::vector<uint8_t> data(rgb.begin() + at, rgb.begin() + at + n);
    data.resize(even, 0);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 18, p.end()), data) << i;
    // Advances by the unpadded count, or a padding zero would shift the LED bytes expected in the
    // next packet.
    at += n;
  }
  EXPECT_EQ(at, rgb.size());
}

// 400 LEDs from 32765 take three universes and end at 32767, the highest the keys accept. Four
// channels fill a universe with 128 LEDs (512 channels), so the 129th spills into a second one.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ArtnetPacketsTest,
    testing::Values(SArtnetCase{1, 0, 170, {3}}, SArtnetCase{170, 0, 170, {510}},
                    SArtnetCase{171, 255, 170, {510, 3}},
                    SArtnetCase{400, 32765, 170, {510, 510, 180}},
                    SArtnetCase{9, 15, 2, {6, 6, 6, 6, 3}}, SArtnetCase{1, 0, 128, {4}, 4},
                    SArtnetCase{128, 0, 128, {512}, 4}, SArtnetCase{129, 0, 128, {512, 4}, 4}),
    [](const testing::TestParamInfo<SArtnetCase>& info) {
      return std::string(info.param.perled == 4 ? "Rgbw" : "") + "Leds" +
             std::to_string(info.param.leds) + "Per" + std::to_string(info.param.per);
    });

TEST(ArtnetPackets, SequenceSkipsZero) {
  // Holds the last number sent per universe: 254 steps to 255, 255 wraps to 1 and 0 starts at 1.
  // Zero is skipped because in Art-Net it turns sequencing off.
  std::vector<uint8_t> sequences{254, 255, 0};
  std::vector<std::vector<uint8_t>> packets = ArtnetPackets(Pattern(3), {0, 1}, sequences);
  EXPECT_EQ(packets[0][12], 255);
  EXPECT_EQ(packets[1][12], 1);
  EXPECT_EQ(packets[2][12], 1);
}

TEST(ArtnetOutput, SendsEveryUniverseToTheHost) {
  CUdpListener device;
  // 120 LEDs at 50 per universe make three packets a frame, for universes 3, 4 and 5.
  SArtnetSettings settings{"127.0.0.1", device.Port(), {3, 50}};
  CArtnetOutput output("a", 120, settings);
  std::vector<std::vector<uint8_t>> expected, received;
  std::vector<uint8_t> sequences;
  for (int frame = 0; frame < 2; frame++) {
    std::vector<uint8_t> rgb = Pattern(120, frame);
    for (auto& p : ArtnetPackets(rgb, settings.universes, sequences)) expected.push_back(p);
    output.Show(rgb, GetTimeUs());
    // The count is the total so far, 3 and then 6, as received is kept across the frames.
    RunUntilReceived(output, device, expected.size(), received);
  }
  EXPECT_EQ(received, expected);
}

TEST(ArtnetOutput, MayBeGivenABroadcastAddress) {
  // 127.255.255.255 is the broadcast address of the loopback net. Connecting a UDP socket sends
  // nothing, and no frame is shown: the test only sees that the socket may reach it.
  CUniqueFd plain(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in broadcast{};
  broadcast.sin_family = AF_INET;
  broadcast.sin_port = htons(6454);
  inet_pton(AF_INET, "127.255.255.255", &broadcast.sin_addr);
  // A socket without SO_BROADCAST must be refused here; otherwise the checks on the output's
  // socket below would prove little.
  ASSERT_NE(connect(plain.Get(), reinterpret_cast<sockaddr*>(&broadcast), sizeof(broadcast)), 0);
  EXPECT_EQ(errno, EACCES);

  CArtnetOutput output("a", 10, {"127.255.255.255", 6454, {0, 170}});
  RunUntil(output, [&] { return output.PollFd() >= 0; });
  int fd = output.PollFd();
  ASSERT_GE(fd, 0);
  int on = 0;
  socklen_t len = sizeof(on);
  ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
  EXPECT_EQ(on, 1);
  sockaddr_in peer{};
  // The call above left len at the size of an int, and getpeername would cut the address to that.
  len = sizeof(peer);
  ASSERT_EQ(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  EXPECT_EQ(peer.sin_addr.s_addr, broadcast.sin_addr.s_addr);
  EXPECT_EQ(peer.sin_port, broadcast.sin_port);
}

TEST(ArtnetOutput, RgbwUniversesHold128Leds) {
  const ConfigSection host{{"host", {"h", 4}}};
  ConfigSection last = host;
  // One RGBW universe holds 128 LEDs, so 128 still fit into the last universe and the 129th would
  // need 32768.
  last["universe"] = {"32767", 5};
  CheckKeyCase(&CArtnetOutput::Create, "artnet", 128, {"Fits", last, "", 0}, 4);
  CheckKeyCase(&CArtnetOutput::Create, "artnet", 129,
               {"OneMore", last, "129 LEDs need universes 32767 to 32768, past 32767", 5}, 4);
  ConfigSection per = host;
  per["per_universe"] = {"128", 6};
  CheckKeyCase(&CArtnetOutput::Create, "artnet", 300, {"Full", per, "", 0}, 4);
  per["per_universe"] = {"129", 6};
  CheckKeyCase(&CArtnetOutput::Create, "artnet", 300,
               {"TooMany", per, "per_universe must be a whole number 1 to 128", 6}, 4);
}

class ArtnetKeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(ArtnetKeysTest, ChecksItsKeys) {
  CheckKeyCase(&CArtnetOutput::Create, "artnet", 400, GetParam());
}

// The second number of a key is its line, and a bad value is reported there; a missing host has no
// line, so 3 is expected. With one LED per universe, 32500 + 400 - 1 = 32899, and the error points
// at universe, not at per_universe.
INSTANTIATE_TEST_SUITE_P(
    Keys, ArtnetKeysTest,
    testing::Values(
        SKeyCase{"Accepted",
                 {{"host", {"127.0.0.1", 4}},
                  {"port", {"6455", 5}},
                  {"universe", {"32765", 6}},
                  {"per_universe", {"170", 7}}},
                 "",
                 0},
        SKeyCase{"MissingHost", {{"universe", {"1", 6}}}, "[output out] needs host", 3},
        SKeyCase{"UniverseTooHigh",
                 {{"host", {"h", 4}}, {"universe", {"32768", 6}}},
                 "universe must be a whole number 0 to 32767",
                 6},
        SKeyCase{"LastUniversePastTheEnd",
                 {{"host", {"h", 4}}, {"universe", {"32766", 6}}},
                 "400 LEDs need universes 32766 to 32768, past 32767",
                 6},
        SKeyCase{"SmallUniversesPastTheEnd",
                 {{"host", {"h", 4}}, {"per_universe", {"1", 7}}, {"universe", {"32500", 6}}},
                 "400 LEDs need universes 32500 to 32899, past 32767",
                 6},
        SKeyCase{"PerUniverseTooHigh",
                 {{"host", {"h", 4}}, {"per_universe", {"171", 7}}},
                 "per_universe must be a whole number 1 to 170",
                 7},
        SKeyCase{"PriorityIsNotAnArtnetKey",
                 {{"host", {"h", 4}}, {"priority", {"100", 8}}},
                 "unknown key priority for an output of type artnet",
                 8}),
    KeyCaseName);

}  // namespace
