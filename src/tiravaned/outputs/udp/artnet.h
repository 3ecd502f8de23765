// CArtnetOutput: DMX universes over Art-Net (UDP), one ArtDmx packet per universe per frame:
// "Art-Net" and a zero byte, OpCode 0x5000 (little-endian), protocol version 14, a sequence
// number 1 to 255 per universe (0 would switch sequencing off), physical port 0, the 15-bit port
// address (SubUni = its low 8 bits, Net = its high 7 bits), the data length big-endian (the
// channel count rounded up to even), then the channels. The host may be a broadcast address.
#ifndef TIRAVANED_OUTPUTS_UDP_ARTNET_H
#define TIRAVANED_OUTPUTS_UDP_ARTNET_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/udp/udpoutput.h"
#include "outputs/udp/universes.h"

struct SArtnetSettings {
  std::string host;
  int port = 6454;
  SUniverses universes{0, 170};
};

// One ArtDmx packet for a port address with count channels (at least 1) from channels, into
// packet.
void ArtDmxPacket(int universe, uint8_t sequence, const uint8_t* channels, size_t count,
                  std::vector<uint8_t>& packet);

// The packets of one frame, one per universe, into packets; sequences holds the last sequence
// number sent on each universe (0 before the first) and is moved on.
void ArtnetPackets(const std::vector<uint8_t>& rgb, const SUniverses& universes,
                   std::vector<uint8_t>& sequences, UdpPackets& packets);
inline UdpPackets ArtnetPackets(const std::vector<uint8_t>& rgb, const SUniverses& universes,
                                std::vector<uint8_t>& sequences) {
  UdpPackets packets;
  ArtnetPackets(rgb, universes, sequences, packets);
  return packets;
}

// Where the output sends: host, port and the universes (port addresses).
SUdpTarget ArtnetTarget(const SArtnetSettings& settings, int ledcount);

class CArtnetOutput : public CUdpOutput {
 public:
  // Keys: host (required), port, universe, per_universe.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CArtnetOutput(std::string name, int ledcount, const SArtnetSettings& settings);

 protected:
  void BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) override;

 private:
  SUniverses m_universes;
  std::vector<uint8_t> m_sequences;
};

#endif
