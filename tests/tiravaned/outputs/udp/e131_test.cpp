/*
 * Builds E1.31 packets from frames and checks them, along with the packets that end a stream, the
 * multicast group of a universe, the sender's identifier and the output that uses them all. One
 * packet is compared byte for byte; the size table then reads fields at fixed offsets, and the
 * output test takes the builder's packets as its expectation. A sequences vector has one entry per
 * universe, holding the number to send next, and building packets advances it. A test that wants
 * the same packets again must therefore start from a fresh copy. Without a host the output sends
 * to multicast groups, which is checked through its socket and addresses without sending anything.
 */
#include "outputs/udp/e131.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>

#include "outputtestsupport.h"

namespace {

// E131Cid must return these bytes for the machine and name "wall" used further down, so they can't
// be changed freely; the packet tests merely copy them.
const Cid kCid{0x30, 0x07, 0x20, 0xa8, 0x2e, 0x35, 0x51, 0xac,
               0x96, 0xd0, 0x19, 0x29, 0xe8, 0xb7, 0xd9, 0x63};

TEST(E131Packets, OneLedByteExact) {
  SE131Source source{kCid, "tiravaned wall", 100};
  // The entry is the number this packet carries, 7, and it stands at 8 afterwards. Art-Net's
  // vector holds the last number sent instead.
  std::vector<uint8_t> sequences{7};
  std::vector<std::vector<uint8_t>> packets =
      E131Packets({10, 20, 30}, source, {1, 170}, sequences);
  // Three nested layers follow, each with a length that runs from its own length field to the end
  // of the packet, under the flag bits 0x7. Hence 129 - 16 = 113 or 0x71, 129 - 38 = 91 or 0x5B,
  // and 129 - 115 = 14 or 0x0E.
  std::vector<uint8_t> expected{0x00, 0x10, 0x00, 0x00,  // preamble, post-amble
                                'A',  'S',  'C',  '-',  'E', '1',
                                '.',  '1',  '7',  0,    0,   0,  // packet identifier
                                0x70, 0x71,                      // 129 - 16 bytes
                                0x00, 0x00, 0x00, 0x04};
  expected.insert(expected.end(), kCid.begin(), kCid.end());
  std::vector<uint8_t> framing{0x70, 0x5B,  // 129 - 38 bytes
                               0x00, 0x00, 0x00, 0x02};
  expected.insert(expected.end(), framing.begin(), framing.end());
  std::string name = "tiravaned wall";
  expected.insert(expected.end(), name.begin(), name.end());
  // The name field is 64 bytes wide: 14 bytes of name and 50 zeros.
  expected.resize(expected.size() + 64 - name.size(), 0);
  std::vector<uint8_t> rest{100,                     // priority
                            0x00, 0x00,              // synchronisation address
                            7,                       // sequence
                            0x00,                    // options
                            0x00, 0x01,              // universe
                            0x70, 0x0E,              // 129 - 115 bytes
                            0x02, 0xA1,              // vector, address and data type
                            0x00, 0x00, 0x00, 0x01,  // first address, increment
                            0x00, 0x04,              // start code and three channels
                            0x00, 10,   20,   30};
  expected.insert(expected.end(), rest.begin(), rest.end());
  // Checks the handwritten expectation itself: 22 bytes, 16 of identifier, 6 of framing, 64 of
  // name and 21 of the rest.
  ASSERT_EQ(expected.size(), 129u);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], expected);
  EXPECT_EQ(sequences, std::vector<uint8_t>{8});
}

// Unlike the Art-Net cases, nothing is padded here: a packet with three channels stays odd.
struct SE131Case {
  int leds;
  int first, per;
  std::vector<int> channels;  // per packet
  int perled = 3;             // channels per LED: 4 for RGBW
};

void PrintTo(const SE131Case& c, std::ostream* os) { *os << c.leds << " LEDs"; }

class E131PacketsTest : public testing::TestWithParam<SE131Case> {};

// Reads a big-endian number. There is no bounds check, so callers compare the packet size or count
// first.
int Get16(const std::vector<uint8_t>& p, size_t at) { return p[at] << 8 | p[at + 1]; }

TEST_P(E131PacketsTest, OneUniversePerPacket) {
  const SE131Case& c = GetParam();
  std::vector<uint8_t> rgb = Bytes(c.leds * c.perled);
  SE131Source source{kCid, "s", 200};
  std::vector<uint8_t> sequences;
  std::vector<std::vector<uint8_t>> packets =
      E131Packets(rgb, source, {c.first, c.per, c.perled}, sequences);
  ASSERT_EQ(packets.size(), c.channels.size());
  size_t at = 0;
  for (size_t i = 0; i < packets.size(); i++) {
    const std::vector<uint8_t>& p = packets[i];
    size_t n = c.channels[i];
    // 125 header bytes and the start code come before the channels. This stops the test on a short
    // packet, before the reads below.
    ASSERT_EQ(p.size(), 126 + n) << i;
    // For a full RGB universe the packet has 126 + 510 = 636 bytes, so this field is 0x7000 | 620
    // = 0x726C.
    EXPECT_EQ(Get16(p, 16), int(0x7000 | (p.size() - 16))) << i;
    EXPECT_EQ(Get16(p, 38), int(0x7000 | (p.size() - 38))) << i;
    EXPECT_EQ(Get16(p, 115), int(0x7000 | (p.size() - 115))) << i;
    EXPECT_EQ(Get16(p, 113), c.first + int(i)) << i;
    // The start code counts as a value: 510 channels are announced as 511.
    EXPECT_EQ(Get16(p, 123), int(1 + n)) << i;
    EXPECT_EQ(p[108], 200);
    // With an empty vector the numbers begin at 0, where Art-Net begins at 1.
    EXPECT_EQ(p[111], 0);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 126, p.end()),
              std::vector<uint8_t>(rgb.begin() + at, rgb.begin() + at + n))
        << i;
    at += n;
  }
  EXPECT_EQ(at, rgb.size());
}

// 400 LEDs from 63997 end at 63999, the last universe the keys accept. Starting at 256 puts a
// nonzero high byte into the field, and 10 LEDs at 4 per universe leave 2 LEDs, 6 channels, for
// the third packet.
INSTANTIATE_TEST_SUITE_P(
    Sizes, E131PacketsTest,
    testing::Values(SE131Case{1, 1, 170, {3}}, SE131Case{170, 1, 170, {510}},
                    SE131Case{171, 7, 170, {510, 3}}, SE131Case{400, 63997, 170, {510, 510, 180}},
                    SE131Case{10, 256, 4, {12, 12, 6}}, SE131Case{1, 1, 128, {4}, 4},
                    SE131Case{128, 1, 128, {512}, 4}, SE131Case{129, 1, 128, {512, 4}, 4}),
    [](const testing::TestParamInfo<SE131Case>& info) {
      return std::string(info.param.perled == 4 ? "Rgbw" : "") + "Leds" +
             std::to_string(info.param.leds) + "Per" + std::to_string(info.param.per);
    });

TEST(E131Packets, SequenceCountsPerUniverseModulo256) {
  SE131Source source{kCid, "s", 100};
  // 200 LEDs fill two universes, and each counts for itself. 255 is followed by 0, which is a
  // valid number here and isn't skipped.
  std::vector<uint8_t> sequences{255, 3};
  std::vector<std::vector<uint8_t>> packets =
      E131Packets(Pattern(200), source, {1, 170}, sequences);
  EXPECT_EQ(packets[0][111], 255);
  EXPECT_EQ(packets[1][111], 3);
  EXPECT_EQ(sequences, (std::vector<uint8_t>{0, 4}));
}

TEST(E131Packets, TheEndIsThreeRoundsWithStreamTerminated) {
  SE131Source source{kCid, "s", 100};
  std::vector<uint8_t> sequences{9, 250};
  const std::vector<uint8_t> rgb = Pattern(200);
  const std::vector<std::vector<uint8_t>> end = E131EndPackets(rgb, source, {1, 170}, sequences);
  ASSERT_EQ(end.size(), 6u);
  for (size_t i = 0; i < end.size(); i++) {
    // i / 2 is the round and i % 2 the universe: packet 3 is the second universe in round 1, with
    // number 251. The vector is made anew for each packet because the builder advances it.
    std::vector<uint8_t> sequence{uint8_t(9 + i / 2), uint8_t(250 + i / 2)};
    std::vector<uint8_t> plain = E131Packets(rgb, source, {1, 170}, sequence)[i % 2];
    // As the frame's packet of that universe, but for the option and the sequence.
    EXPECT_EQ(end[i][112], kStreamTerminated) << i;
    EXPECT_EQ(Get16(end[i], 113), int(1 + i % 2)) << i;
    plain[112] = kStreamTerminated;
    EXPECT_EQ(end[i], plain) << i;
  }
  // The three rounds use up three numbers per universe, just as three frames would.
  EXPECT_EQ(sequences, (std::vector<uint8_t>{12, 253}));
}

TEST(E131Packets, SourceNameKeepsATerminatingZero) {
  // 63 bytes is the longest name that leaves room for the zero in the field from 44 to 107.
  SE131Source source{kCid, std::string(63, 'x'), 100};
  std::vector<uint8_t> sequences;
  std::vector<uint8_t> p = E131Packets(Pattern(1), source, {1, 170}, sequences)[0];
  EXPECT_EQ(std::string(p.begin() + 44, p.begin() + 107), std::string(63, 'x'));
  EXPECT_EQ(p[107], 0);
}

TEST(E131Multicast, GroupHoldsTheUniverseBytes) {
  // The last two parts of the group are the high and low byte of the universe: 63999 = 249 * 256 +
  // 255.
  for (auto [universe, group] :
       std::vector<std::pair<int, const char*>>{{1, "239.255.0.1"},
                                                {255, "239.255.0.255"},
                                                {256, "239.255.1.0"},
                                                {63999, "239.255.249.255"}}) {
    sockaddr_in addr = E131MulticastAddress(universe, 5568);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    EXPECT_STREQ(text, group) << universe;
    EXPECT_EQ(ntohs(addr.sin_port), 5568);
    // IN_MULTICAST looks at the top bits of a number in host order, so the address has to be
    // converted first.
    EXPECT_TRUE(IN_MULTICAST(ntohl(addr.sin_addr.s_addr)));
  }
}

// Exposes where the output sends each universe; nothing is shown, so nothing is sent.
class CE131Probe : public CE131Output {
 public:
  using CE131Output::CE131Output;
  using CE131Output::PacketAddress;
};

TEST(E131Multicast, WithoutHostEachUniverseGoesToItsGroupOnTheLocalNetwork) {
  SE131Settings settings;
  // Since host stays unset, the output uses multicast. 400 LEDs at 170 take universes 300 to 302.
  settings.universes = {300, 170};
  CE131Probe output("m", 400, settings);
  int fd = output.PollFd();
  ASSERT_GE(fd, 0);
  unsigned char ttl = 0, loop = 0;
  // These two options are read into a single byte. getsockopt writes the length back, so it is set
  // again before the next call.
  socklen_t len = 1;
  ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len), 0);
  len = 1;
  ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, &len), 0);
  // A time to live of 1 keeps the datagrams from being routed beyond the local network, and the
  // loop option lets receivers on this machine get them.
  EXPECT_EQ(ttl, 1);
  EXPECT_EQ(loop, 1);
  sockaddr_in peer{};
  len = sizeof(peer);
  // The socket must not be connected: the universes go to different groups, so each datagram needs
  // its own address.
  EXPECT_NE(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len), 0);
  // Frames and the rounds that end a stream alike: one datagram per universe in turn.
  for (size_t i = 0; i < 9; i++) {
    // Nine datagrams are three rounds of three universes: i = 4 belongs to universe 301.
    sockaddr_in expected = E131MulticastAddress(300 + int(i % 3), 5568);
    sockaddr_in to = output.PacketAddress(i);
    EXPECT_EQ(to.sin_addr.s_addr, expected.sin_addr.s_addr) << i;
    EXPECT_EQ(to.sin_port, expected.sin_port) << i;
  }
}

TEST(E131Cid, IsAVersion5UuidOfMachineAndName) {
  // Expected values from an independent implementation of name-based UUIDs (Python's uuid5).
  std::string machine = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(E131Cid(machine, "wall"), kCid);
  // Another name on the same machine gives another identifier, so two outputs are told apart as
  // sources.
  EXPECT_EQ(E131Cid(machine, "desk"), (Cid{0xd8, 0x41, 0xe2, 0xb2, 0xbc, 0xc8, 0x57, 0x6a, 0x93,
                                           0xe5, 0xa1, 0x73, 0x6c, 0x6d, 0x70, 0xbe}));
  EXPECT_EQ(E131Cid("lighthost", "wall"), (Cid{0x22, 0x1c, 0xff, 0xd7, 0x7a, 0x71, 0x56, 0xb7, 0xa1,
                                               0x25, 0x85, 0x4d, 0xe5, 0x5e, 0xd2, 0x00}));
}

TEST(E131Cid, MachineIdentityFallsBackToTheHostName) {
  CTempDir dir;
  std::string file = dir.Path() + "/machine-id";
  // The temporary stream closes at the end of the statement, so the text is on file before it is
  // read. The newline must not become part of the identity.
  std::ofstream(file) << "0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(MachineIdentity(file), "0123456789abcdef0123456789abcdef");
  // The zeroed buffer and the length one short of it keep the name terminated even if it is cut.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(MachineIdentity(dir.Path() + "/missing"), host);
  // A file that exists but is empty must count like a missing one.
  std::ofstream(file, std::ios::trunc) << "";
  EXPECT_EQ(MachineIdentity(file), host);
}

TEST(E131Output, SendsEveryUniverseToTheHost) {
  CUdpListener device;
  SE131Settings settings;
  settings.host = "127.0.0.1";
  settings.port = device.Port();
  // 250 LEDs at 100 per universe give universes 5 to 7, the last with 50 LEDs.
  settings.universes = {5, 100};
  settings.source = {kCid, "wall", 150};
  CE131Output output("wall", 250, settings);
  std::vector<uint8_t> rgb = Pattern(250);
  output.Show(rgb, GetTimeUs());
  std::vector<uint8_t> sequences;
  std::vector<std::vector<uint8_t>> expected =
      E131Packets(rgb, settings.source, settings.universes, sequences);
  std::vector<std::vector<uint8_t>> received;
  RunUntilReceived(output, device, expected.size(), received);
  EXPECT_EQ(received, expected);
}

TEST(E131Output, SourceNameAndCidComeFromTheOutputByDefault) {
  CUdpListener device;
  // With the ten bytes of prefix this name makes 74 bytes, which the output has to cut to 63.
  std::string longname(64, 'n');
  for (const std::string& name : {std::string("wall"), longname}) {
    SOutputSetup setup;
    setup.name = name;
    setup.type = "e131";
    setup.leds = 1;
    setup.keys = {{"host", {"127.0.0.1", 4}}, {"port", {std::to_string(device.Port()), 5}}};
    std::string error;
    int line = 0;
    std::unique_ptr<COutput> output = CE131Output::Create(setup, error, line);
    ASSERT_NE(output, nullptr) << error;
    output->Show(Pattern(1), GetTimeUs());
    std::vector<uint8_t> packet;
    RunUntil(*output, [&] { return device.Take(packet); });
    ASSERT_EQ(packet.size(), 129u);
    // Reads up to the first zero, so it depends on the terminated name field.
    std::string shown(reinterpret_cast<const char*>(&packet[44]));
    EXPECT_EQ(shown, ("tiravaned " + name).substr(0, 63));
    Cid cid;
    std::copy(packet.begin() + 22, packet.begin() + 38, cid.begin());
    // The identifier comes from the full output name, not from the shortened source name.
    EXPECT_EQ(cid, E131Cid(MachineIdentity(), name));
  }
}

class E131KeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(E131KeysTest, ChecksItsKeys) { CheckKeyCase(&CE131Output::Create, "e131", 400, GetParam()); }

// The host is optional, so no keys at all are accepted, but a host given as empty is not. The 400
// LEDs need three universes: 63997 is the last start that fits, and 63998 would end at 64000.
INSTANTIATE_TEST_SUITE_P(
    Keys, E131KeysTest,
    testing::Values(SKeyCase{"AcceptedWithoutHost", {}, "", 0},
                    SKeyCase{"Accepted",
                             {{"host", {"127.0.0.1", 4}},
                              {"port", {"5569", 5}},
                              {"universe", {"63997", 6}},
                              {"per_universe", {"170", 7}},
                              {"priority", {"200", 8}},
                              {"source", {std::string(63, 's'), 9}}},
                             "",
                             0},
                    SKeyCase{"EmptyHost", {{"host", {"", 4}}}, "host must not be empty", 4},
                    SKeyCase{"UniverseZero",
                             {{"universe", {"0", 6}}},
                             "universe must be a whole number 1 to 63999",
                             6},
                    SKeyCase{"UniverseTooHigh",
                             {{"universe", {"64000", 6}}},
                             "universe must be a whole number 1 to 63999",
                             6},
                    SKeyCase{"LastUniversePastTheEnd",
                             {{"universe", {"63998", 6}}},
                             "400 LEDs need universes 63998 to 64000, past 63999",
                             6},
                    SKeyCase{"SmallUniversesPastTheEnd",
                             {{"universe", {"63900", 6}}, {"per_universe", {"1", 7}}},
                             "400 LEDs need universes 63900 to 64299, past 63999",
                             6},
                    SKeyCase{"PerUniverseZero",
                             {{"per_universe", {"0", 7}}},
                             "per_universe must be a whole number 1 to 170",
                             7},
                    SKeyCase{"PerUniverseTooHigh",
                             {{"per_universe", {"171", 7}}},
                             "per_universe must be a whole number 1 to 170",
                             7},
                    SKeyCase{"PriorityTooHigh",
                             {{"priority", {"201", 8}}},
                             "priority must be a whole number 0 to 200",
                             8},
                    SKeyCase{"SourceTooLong",
                             {{"source", {std::string(64, 's'), 9}}},
                             "source must be at most 63 bytes",
                             9},
                    SKeyCase{"UnknownKey",
                             {{"channel", {"1", 7}}},
                             "unknown key channel for an output of type e131",
                             7}),
    KeyCaseName);

TEST(E131Keys, LedsAloneCanNeedTooManyUniverses) {
  SOutputSetup setup;
  setup.name = "out";
  setup.type = "e131";
  setup.leds = 65536;
  setup.line = 3;
  setup.keys = {{"per_universe", {"1", 7}}};
  std::string error;
  int line = 0;
  EXPECT_EQ(CE131Output::Create(setup, error, line), nullptr);
  EXPECT_EQ(error, "65536 LEDs need universes 1 to 65536, past 63999");
  EXPECT_EQ(line, 7);
  setup.keys.clear();
  setup.leds = 10;
  // Only the result is checked, as error and line may still hold what the refused call left.
  EXPECT_NE(CE131Output::Create(setup, error, line), nullptr);
}

}  // namespace
