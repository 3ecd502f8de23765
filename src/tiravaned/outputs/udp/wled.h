// CWledOutput: an ESP8266/ESP32 LED controller fed over UDP with the realtime protocol: a DRGB
// packet (byte 0 = 2, byte 1 = timeout, then RGB) for up to 490 LEDs, above that DNRGB packets
// (byte 0 = 4, byte 1 = timeout, bytes 2-3 = start index big-endian, then RGB) of at most 489
// LEDs each; RGBW strips take one DRGBW packet (byte 0 = 3, byte 1 = timeout, then RGBW) of up to
// 367 LEDs. The device leaves realtime mode when no packet came for the timeout, so the last
// frame is sent again before that; once the output lets the device go, nothing more is sent and
// it returns to its own programme within the timeout (2 s when the timeout says never).
#ifndef TIRAVANED_OUTPUTS_UDP_WLED_H
#define TIRAVANED_OUTPUTS_UDP_WLED_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/udp/udpoutput.h"

struct SWledSettings {
  std::string host;
  int port = 21324;
  // Seconds the device keeps the last frame before it shows its own effects again; 255: never.
  int timeout = 2;
  int channels = 3;  // 4: RGBW, in DRGBW packets
};

// The most RGBW LEDs a frame can have: one DRGBW packet's.
constexpr int kWledMaxRgbwLeds = 367;

// The packets that carry one frame of LEDs with channels bytes each (3 or 4).
std::vector<std::vector<uint8_t>> WledPackets(const std::vector<uint8_t>& rgb, int timeout,
                                              int channels = 3);

// Where the output sends, and how often a still picture goes again.
SUdpTarget WledTarget(const SWledSettings& settings);

class CWledOutput : public CUdpOutput {
 public:
  // Keys: host (required), port, timeout.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CWledOutput(std::string name, int ledcount, const SWledSettings& settings);

 protected:
  void BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) override;
  UdpPackets EndPackets(const std::vector<uint8_t>& rgb) override;

 private:
  int m_timeout;
  int m_channels;
};

#endif
