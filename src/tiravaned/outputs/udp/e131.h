// CE131Output: DMX universes over E1.31 (sACN), one data packet per universe per frame: the root
// layer (preamble, "ASC-E1.17", the source's CID), the framing layer (source name, priority,
// a sequence number per universe, the universe) and the DMP layer (start code 0, then three
// channels per LED, four for RGBW, not padded to 512). With a host the packets go there; without
// one, each universe goes to its multicast group 239.255.hi.lo. A stream that is let go ends with
// three packets per universe that carry the Stream_Terminated option, so that receivers drop the
// source at once instead of holding it until their own timeout.
//
// Receivers merge and track sources by their CID, so an output keeps its CID across restarts: a
// name-based (SHA-1) UUID of the machine's identity and the output's name.
#ifndef TIRAVANED_OUTPUTS_UDP_E131_H
#define TIRAVANED_OUTPUTS_UDP_E131_H

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/udp/udpoutput.h"
#include "outputs/udp/universes.h"

using Cid = std::array<uint8_t, 16>;

struct SE131Source {
  Cid cid{};
  std::string name;  // at most 63 bytes
  int priority = 100;
};

struct SE131Settings {
  std::string host;  // empty: multicast
  int port = 5568;
  SUniverses universes{1, 170};
  SE131Source source;
};

// The framing layer's option that ends a source's stream.
constexpr uint8_t kStreamTerminated = 0x40;

// One data packet for a universe with count channels from channels, into packet.
void E131Packet(const SE131Source& source, int universe, uint8_t sequence, const uint8_t* channels,
                size_t count, uint8_t options, std::vector<uint8_t>& packet);

// The packets of one frame, one per universe, into packets; sequences holds the next sequence
// number of each universe and is moved on.
void E131Packets(const std::vector<uint8_t>& rgb, const SE131Source& source,
                 const SUniverses& universes, std::vector<uint8_t>& sequences, uint8_t options,
                 UdpPackets& packets);
inline UdpPackets E131Packets(const std::vector<uint8_t>& rgb, const SE131Source& source,
                              const SUniverses& universes, std::vector<uint8_t>& sequences,
                              uint8_t options = 0) {
  UdpPackets packets;
  E131Packets(rgb, source, universes, sequences, options, packets);
  return packets;
}

// What ends the stream after the frame rgb: three packets per universe with the
// Stream_Terminated option, in rounds of one per universe, as receivers expect.
UdpPackets E131EndPackets(const std::vector<uint8_t>& rgb, const SE131Source& source,
                          const SUniverses& universes, std::vector<uint8_t>& sequences);

// The multicast group of a universe, 239.255.hi.lo, and port.
sockaddr_in E131MulticastAddress(int universe, int port);

// The CID of an output: a version 5 UUID of the machine's identity and the output's name.
Cid E131Cid(const std::string& machine, const std::string& output);

// The machine's identity: the first line of machineidfile (/etc/machine-id), or the host name
// when that is missing or empty.
std::string MachineIdentity(const std::string& machineidfile = "/etc/machine-id");

// Where the output sends: the host or the multicast groups, the port and the universes.
SUdpTarget E131Target(const SE131Settings& settings, int ledcount);

class CE131Output : public CUdpOutput {
 public:
  // Keys: host, port, universe, per_universe, priority, source.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CE131Output(std::string name, int ledcount, SE131Settings settings);

 protected:
  void BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) override;
  UdpPackets EndPackets(const std::vector<uint8_t>& rgb) override;
  sockaddr_in PacketAddress(size_t index) const override;

 private:
  SE131Settings m_settings;
  std::vector<uint8_t> m_sequences;
};

#endif
