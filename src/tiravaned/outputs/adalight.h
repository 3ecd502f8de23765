// CAdalightOutput: a microcontroller on a serial port that takes frames of "Ada", the LED count
// minus one (high byte, low byte), a checksum (high ^ low ^ 0x55) and the RGB bytes (RGBW for
// sketches that drive RGBW strips). The board greets with "Ada\n" once it is ready; the port
// is kept as CSerialOutput keeps it.
#ifndef TIRAVANED_OUTPUTS_ADALIGHT_H
#define TIRAVANED_OUTPUTS_ADALIGHT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/serialoutput.h"

// The frame of LEDs with channels bytes each (3, or 4 for RGBW sketches).
std::vector<uint8_t> AdalightFrame(const std::vector<uint8_t>& rgb, int channels = 3);

class CAdalightOutput : public CSerialOutput {
 public:
  // Keys: device (required), baud (a standard rate), boot (seconds).
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CAdalightOutput(std::string name, int ledcount, SSerialSettings settings, int channels = 3);

 protected:
  std::vector<uint8_t> Frame(const std::vector<uint8_t>& rgb) const override;

 private:
  int m_channels;
};

#endif
