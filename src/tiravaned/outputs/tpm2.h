// CTpm2Output: a microcontroller on a serial port that takes TPM2 frames: 0xC9 (start), 0xDA
// (a data frame), the data size in bytes (high byte, low byte), the LEDs' bytes, 0x36 (end).
// TPM2 boards send no greeting, so the first frame after opening waits the boot time; the port is
// kept as CSerialOutput keeps it.
#ifndef TIRAVANED_OUTPUTS_TPM2_H
#define TIRAVANED_OUTPUTS_TPM2_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/serialoutput.h"

// The frame that carries the LEDs' bytes (at most 65535).
std::vector<uint8_t> Tpm2Frame(const std::vector<uint8_t>& rgb);

class CTpm2Output : public CSerialOutput {
 public:
  // Keys: device (required), baud (a standard rate), boot (seconds); the LEDs' bytes must fit a
  // frame's 16-bit size.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CTpm2Output(std::string name, int ledcount, SSerialSettings settings);

 protected:
  std::vector<uint8_t> Frame(const std::vector<uint8_t>& rgb) const override;
};

#endif
