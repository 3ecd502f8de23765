/*
 * Splits a frame over DMX universes and builds one ArtDmx packet for each. BuildPackets hands the
 * frame to ArtnetPackets, where UniversePackets does the splitting and calls back with a
 * universe's channels and its sequence number, and ArtDmxPacket lays out the bytes. The sequence
 * numbers live in the output object, so they carry on from one frame to the next.
 */
#include "outputs/udp/artnet.h"

#include <algorithm>

#include "outputs/sectionkeys.h"

namespace {

constexpr size_t kHeaderBytes = 18;

}  // namespace

void ArtDmxPacket(int universe, uint8_t sequence, const uint8_t* channels, size_t count,
                  std::vector<uint8_t>& packet) {
  // The length is even; a universe holds at least one LED, so it is never below 2.
  const size_t length = (count + 1) & ~size_t(1);
  // Zero-filled: an odd channel count gets its padding byte.
  packet.assign(kHeaderBytes + length, 0);
  const char id[] = "Art-Net";  // with its zero byte
  std::copy(id, id + sizeof(id), packet.begin());
  packet[9] = 0x50;  // OpCode 0x5000, low byte first
  packet[11] = 14;   // protocol version
  packet[12] = sequence;
  // 13: physical port 0
  packet[14] = uint8_t(universe & 0xFF);         // SubUni
  // The mask keeps the port address to 15 bits. Universe 300 (0x012C) gives SubUni 0x2C and Net
  // 0x01.
  packet[15] = uint8_t((universe >> 8) & 0x7F);  // Net
  packet[16] = uint8_t(length >> 8);
  packet[17] = uint8_t(length);
  // Copies count bytes, not length: with 5 channels the length is 6 and the last byte stays zero.
  std::copy(channels, channels + count, packet.begin() + kHeaderBytes);
}

void ArtnetPackets(const std::vector<uint8_t>& rgb, const SUniverses& universes,
                   std::vector<uint8_t>& sequences, UdpPackets& packets) {
  UniversePackets(
      rgb, universes, sequences,
      [](int universe, uint8_t& sequence, const uint8_t* channels, size_t count,
         std::vector<uint8_t>& packet) {
        // Moves on before the packet is built: 0 becomes 1, 254 becomes 255, and 255 becomes 1, so
        // 0 is never sent.
        sequence = uint8_t(sequence % 255 + 1);
        ArtDmxPacket(universe, sequence, channels, count, packet);
      },
      packets);
}

SUdpTarget ArtnetTarget(const SArtnetSettings& settings, int ledcount) {
  return {settings.host, settings.port, true, UniverseRangeText(settings.universes, ledcount)};
}

std::unique_ptr<COutput> CArtnetOutput::Create(const SOutputSetup& setup, std::string& error,
                                               int& errorline) {
  SArtnetSettings settings;
  // The checks stop at the first failure, so error and errorline describe that one. Universes run
  // to 32767, the largest 15-bit port address.
  if (!CheckOutputKeys(setup, {"host", "port", "universe", "per_universe"}, error, errorline) ||
      !ReadRequiredKey(setup, "host", settings.host, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadUniverseKeys(setup, 0, 32767, settings.universes, error, errorline))
    return nullptr;
  if (setup.checkonly)
    return CheckedOutput(setup, UdpTargetText(ArtnetTarget(settings, setup.leds)));
  return std::make_unique<CArtnetOutput>(setup.name, setup.leds, settings);
}

CArtnetOutput::CArtnetOutput(std::string name, int ledcount, const SArtnetSettings& settings)
    : CUdpOutput(std::move(name), ledcount, ArtnetTarget(settings, ledcount)),
      m_universes(settings.universes) {}

void CArtnetOutput::BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) {
  ArtnetPackets(rgb, m_universes, m_sequences, packets);
}
