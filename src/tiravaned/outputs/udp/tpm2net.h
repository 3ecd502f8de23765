// CTpm2NetOutput: an LED controller fed with TPM2.NET over UDP. A frame goes out as packets of
// per_packet LEDs in LED order (the last one holds the rest), each 0x9C (start), 0xDA (a data
// frame), the data size in bytes (high byte, low byte), the packet number from 1, the frame's
// packet count, the LEDs' bytes and 0x36 (end).
#ifndef TIRAVANED_OUTPUTS_UDP_TPM2NET_H
#define TIRAVANED_OUTPUTS_UDP_TPM2NET_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/udp/udpoutput.h"

struct STpm2NetSettings {
  std::string host;
  int port = 65506;
  int perpacket = 170;  // LEDs per packet
  int channels = 3;     // bytes per LED
};

// The packets that carry one frame, perpacket LEDs of channels bytes each.
std::vector<std::vector<uint8_t>> Tpm2NetPackets(const std::vector<uint8_t>& rgb, int perpacket,
                                                 int channels = 3);

// Where the output sends: host and port.
SUdpTarget Tpm2NetTarget(const STpm2NetSettings& settings);

class CTpm2NetOutput : public CUdpOutput {
 public:
  // Keys: host (required), port, per_packet (the packets of a frame must be at most 255).
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CTpm2NetOutput(std::string name, int ledcount, const STpm2NetSettings& settings);

 protected:
  void BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) override;

 private:
  STpm2NetSettings m_settings;
};

#endif
