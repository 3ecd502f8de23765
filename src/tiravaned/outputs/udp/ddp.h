// CDdpOutput: an LED controller fed with DDP over UDP. A frame goes out as packets of at most 480
// LEDs (360 RGBW LEDs) in LED order, each with a 10-byte header: flags (version 1, push on the
// last packet of the frame), a sequence number 1 to 15 shared by the packets of one frame, the
// data type (RGB 0x0B or RGBW 0x1B, 8 bits per channel), the output device (1, the default), the
// data offset in bytes (32 bits) and the data length in bytes (16 bits), both big-endian.
#ifndef TIRAVANED_OUTPUTS_UDP_DDP_H
#define TIRAVANED_OUTPUTS_UDP_DDP_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/udp/udpoutput.h"

struct SDdpSettings {
  std::string host;
  int port = 4048;
  int channels = 3;  // 4: RGBW
};

// The packets that carry one frame of LEDs with channels bytes each (3 or 4), with the given
// sequence number (1 to 15).
void DdpPackets(const std::vector<uint8_t>& rgb, int sequence, int channels, UdpPackets& packets);
inline UdpPackets DdpPackets(const std::vector<uint8_t>& rgb, int sequence, int channels = 3) {
  UdpPackets packets;
  DdpPackets(rgb, sequence, channels, packets);
  return packets;
}

// The sequence number after sequence: 1 to 15, then 1 again.
int NextDdpSequence(int sequence);

// Where the output sends: host and port.
SUdpTarget DdpTarget(const SDdpSettings& settings);

class CDdpOutput : public CUdpOutput {
 public:
  // Keys: host (required), port.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CDdpOutput(std::string name, int ledcount, const SDdpSettings& settings);

 protected:
  void BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) override;

 private:
  int m_channels;
  int m_sequence = 0;  // of the last frame built; 0 before the first
};

#endif
