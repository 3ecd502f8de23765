/*
 * Wraps a frame's LED bytes in a TPM2 header and end byte for a serial line. Create checks the
 * settings and the frame size before it builds the output; the port itself is the business of
 * CSerialOutput, which gets its bytes through Frame.
 */
#include "outputs/tpm2.h"

#include <algorithm>

namespace {

constexpr uint8_t kStart = 0xC9;
constexpr uint8_t kDataFrame = 0xDA;
constexpr uint8_t kEnd = 0x36;
constexpr int kMaxBytes = 65535;

}  // namespace

std::unique_ptr<COutput> CTpm2Output::Create(const SOutputSetup& setup, std::string& error,
                                             int& errorline) {
  SSerialSettings settings;
  if (!ReadSerialKeys(setup, {}, settings, error, errorline)) return nullptr;
  // Rounded down: 21845 LEDs with three channels, 16383 with four. One more LED would not fit the
  // two size bytes.
  const int most = kMaxBytes / setup.channels;
  if (setup.leds > most) {
    error = "leds must be at most " + std::to_string(most) + " for a tpm2 output" +
            (setup.channels == 4 ? " with four channels" : "");
    errorline = setup.line;
    return nullptr;
  }
  if (setup.checkonly) return CheckedOutput(setup, settings.device);
  return std::make_unique<CTpm2Output>(setup.name, setup.leds, settings);
}

std::vector<uint8_t> Tpm2Frame(const std::vector<uint8_t>& rgb) {
  const size_t size = rgb.size();
  std::vector<uint8_t> frame(4 + size + 1);
  frame[0] = kStart;
  frame[1] = kDataFrame;
  // High byte first: 300 data bytes give 0x01, 0x2C.
  frame[2] = uint8_t(size >> 8);
  frame[3] = uint8_t(size);
  std::copy(rgb.begin(), rgb.end(), frame.begin() + 4);
  frame.back() = kEnd;
  return frame;
}

CTpm2Output::CTpm2Output(std::string name, int ledcount, SSerialSettings settings)
    : CSerialOutput(std::move(name), ledcount, std::move(settings), "") {}

std::vector<uint8_t> CTpm2Output::Frame(const std::vector<uint8_t>& rgb) const {
  return Tpm2Frame(rgb);
}
