/*
 * Turns a frame of LED bytes into one E1.31 datagram per universe and works out the multicast
 * group for each. Create checks the configuration and fills the settings; after that the base
 * class calls BuildPackets for a frame, EndPackets when the stream is let go, and PacketAddress
 * when no host is set. Frames and endings both go through E131Packets and share m_sequences, so an
 * ending carries on the numbering of the frames before it.
 */
#include "outputs/udp/e131.h"

#include <unistd.h>
#include <uuid.h>

#include <algorithm>
#include <fstream>

#include "outputs/sectionkeys.h"

namespace {

// The name's field in the packet, bytes 44 to 107, with its terminating zero.
constexpr size_t kSourceNameBytes = 64;
// Offsets of the three layers' flags-and-length fields; each covers the packet from there on.
constexpr size_t kRootAt = 16, kFramingAt = 38, kDmpAt = 115, kDataAt = 126;

// The namespace of this daemon's CIDs (a random UUID, fixed once).
constexpr uuid_t kCidNamespace = {0x8f, 0x76, 0x15, 0x8c, 0x2d, 0x89, 0x4e, 0xeb,
                                  0x8a, 0x81, 0x83, 0x3f, 0x7c, 0x0d, 0x84, 0xb9};

void Put16(std::vector<uint8_t>& packet, size_t at, unsigned value) {
  packet[at] = uint8_t(value >> 8);
  packet[at + 1] = uint8_t(value);
}

// The length is taken from the vector, so the packet must have its final size first. With 510
// channels it is 636 bytes: the root layer at 16 covers 620, written as 0x726C. The length has the
// low 12 bits; a larger one would run into the flags.
void PutFlagsAndLength(std::vector<uint8_t>& packet, size_t at) {
  Put16(packet, at, 0x7000 | unsigned(packet.size() - at));
}

}  // namespace

void E131Packet(const SE131Source& source, int universe, uint8_t sequence, const uint8_t* channels,
                size_t count, uint8_t options, std::vector<uint8_t>& packet) {
  // The vector is reused between frames; zeroing all of it clears the old contents and lets the
  // fields skipped below stay 0.
  packet.assign(kDataAt + count, 0);
  Put16(packet, 0, 0x0010);  // preamble size; the post-amble size stays 0
  const char identifier[] = "ASC-E1.17";
  // The identifier's field is 12 bytes; sizeof less one leaves out the literal's own zero, and the
  // last three bytes stay 0.
  std::copy(identifier, identifier + sizeof(identifier) - 1, packet.begin() + 4);
  PutFlagsAndLength(packet, kRootAt);
  // Vectors in this layer and the next are four bytes, high byte first, so only the last one is
  // set.
  packet[21] = 0x04;  // root vector: E1.31 data
  std::copy(source.cid.begin(), source.cid.end(), packet.begin() + 22);

  PutFlagsAndLength(packet, kFramingAt);
  packet[43] = 0x02;  // framing vector: DMP data
  std::copy_n(source.name.begin(), std::min(source.name.size(), kSourceNameBytes - 1),
              packet.begin() + 44);
  packet[108] = uint8_t(source.priority);
  // 109-110: synchronisation address 0
  packet[111] = sequence;
  packet[112] = options;
  Put16(packet, 113, unsigned(universe));

  PutFlagsAndLength(packet, kDmpAt);
  packet[117] = 0x02;  // DMP vector: set property
  packet[118] = 0xA1;  // address and data type
  // 119-120: first property address 0
  Put16(packet, 121, 1);  // address increment
  // The start code counts as a property value: 510 channels give 511.
  Put16(packet, 123, unsigned(1 + count));
  // 125: start code 0
  std::copy(channels, channels + count, packet.begin() + kDataAt);
}

void E131Packets(const std::vector<uint8_t>& rgb, const SE131Source& source,
                 const SUniverses& universes, std::vector<uint8_t>& sequences, uint8_t options,
                 UdpPackets& packets) {
  UniversePackets(
      rgb, universes, sequences,
      [&source, options](int universe, uint8_t& sequence, const uint8_t* channels, size_t count,
                         std::vector<uint8_t>& packet) {
        // The packet takes the stored number and the universe's entry moves on, wrapping from 255
        // to 0.
        E131Packet(source, universe, sequence++, channels, count, options, packet);
      },
      packets);
}

std::vector<std::vector<uint8_t>> E131EndPackets(const std::vector<uint8_t>& rgb,
                                                 const SE131Source& source,
                                                 const SUniverses& universes,
                                                 std::vector<uint8_t>& sequences) {
  std::vector<std::vector<uint8_t>> packets;
  // Each round takes fresh sequence numbers: a universe whose next number is 7 ends with 7, 8 and
  // 9. PacketAddress relies on the rounds being whole and in universe order.
  for (int round = 0; round < 3; round++) {
    std::vector<std::vector<uint8_t>> some =
        E131Packets(rgb, source, universes, sequences, kStreamTerminated);
    packets.insert(packets.end(), some.begin(), some.end());
  }
  return packets;
}

sockaddr_in E131MulticastAddress(int universe, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Universe 300 is 0x012C, so its group is 239.255.1.44.
  addr.sin_addr.s_addr = htonl((239u << 24) | (255u << 16) | (unsigned(universe) & 0xFFFF));
  addr.sin_port = htons(uint16_t(port));
  return addr;
}

Cid E131Cid(const std::string& machine, const std::string& output) {
  // Neither a machine id nor a host name holds a '/', so the name is unambiguous.
  std::string name = machine + "/" + output;
  uuid_t ns, uuid;
  std::copy(std::begin(kCidNamespace), std::end(kCidNamespace), ns);
  uuid_generate_sha1(uuid, ns, name.data(), name.size());
  Cid cid;
  std::copy(std::begin(uuid), std::end(uuid), cid.begin());
  return cid;
}

std::string MachineIdentity(const std::string& machineidfile) {
  std::ifstream in(machineidfile);
  std::string line;
  // Reading from a file that did not open fails like reading an empty one, so both fall through to
  // the host name.
  if (std::getline(in, line) && !line.empty()) return line;
  char host[256] = {};
  // The last byte is kept out of the call and stays 0, so a name that is cut is still terminated.
  gethostname(host, sizeof(host) - 1);
  return host;
}

SUdpTarget E131Target(const SE131Settings& settings, int ledcount) {
  return {settings.host, settings.port, false, UniverseRangeText(settings.universes, ledcount)};
}

std::unique_ptr<COutput> CE131Output::Create(const SOutputSetup& setup, std::string& error,
                                             int& errorline) {
  SE131Settings settings;
  // Receivers show the name; a long output name is cut to the 63 bytes there is room for
  // (names are ASCII, so no character is split).
  settings.source.name = ("tiravaned " + setup.name).substr(0, kSourceNameBytes - 1);
  if (!CheckOutputKeys(setup, {"host", "port", "universe", "per_universe", "priority", "source"},
                       error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadUniverseKeys(setup, 1, 63999, settings.universes, error, errorline) ||
      !ReadIntKey(setup, "priority", 0, 200, settings.source.priority, error, errorline))
    return nullptr;
  auto host = setup.keys.find("host");
  // The key is optional here: without it the host stays empty, which selects multicast.
  if (host != setup.keys.end() && !ReadRequiredKey(setup, "host", settings.host, error, errorline))
    return nullptr;
  auto source = setup.keys.find("source");
  if (source != setup.keys.end()) {
    // A configured name that is too long is an error, unlike the default name, which is cut.
    if (source->second.value.size() > kSourceNameBytes - 1) {
      error = "source must be at most 63 bytes";
      errorline = source->second.line;
      return nullptr;
    }
    settings.source.name = source->second.value;
  }
  // The CID depends on the output's name, not on the source key: changing source keeps the CID,
  // renaming the output gives a new one.
  settings.source.cid = E131Cid(MachineIdentity(), setup.name);
  // A check must end here, because constructing the output already opens a socket or starts a host
  // lookup.
  if (setup.checkonly) return CheckedOutput(setup, UdpTargetText(E131Target(settings, setup.leds)));
  return std::make_unique<CE131Output>(setup.name, setup.leds, std::move(settings));
}

// The base class is initialised first, so E131Target reads the settings before they are moved
// from.
CE131Output::CE131Output(std::string name, int ledcount, SE131Settings settings)
    : CUdpOutput(std::move(name), ledcount, E131Target(settings, ledcount)),
      m_settings(std::move(settings)) {}

void CE131Output::BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) {
  E131Packets(rgb, m_settings.source, m_settings.universes, m_sequences, 0, packets);
}

std::vector<std::vector<uint8_t>> CE131Output::EndPackets(const std::vector<uint8_t>& rgb) {
  return E131EndPackets(rgb, m_settings.source, m_settings.universes, m_sequences);
}

// With first universe 1 and three universes, index 4 gives 4 % 3 = 1, universe 2. This also holds
// when the ending is queued behind an unfinished frame, as the frame itself is one whole round.
sockaddr_in CE131Output::PacketAddress(size_t index) const {
  // The datagrams go in rounds of one per universe: a frame, or the rounds that end the stream.
  const size_t count = size_t(UniverseCount(LedCount(), m_settings.universes.perUniverse));
  return E131MulticastAddress(m_settings.universes.first + int(index % count), m_settings.port);
}
