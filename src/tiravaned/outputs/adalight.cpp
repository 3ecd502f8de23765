/*
 * Puts a frame of LED bytes behind the six-byte Adalight header and leaves port handling to
 * CSerialOutput, which gets the finished bytes through Frame. Create reads the serial keys first,
 * so a check ends before any port object exists.
 */
#include "outputs/adalight.h"

#include <algorithm>

std::unique_ptr<COutput> CAdalightOutput::Create(const SOutputSetup& setup, std::string& error,
                                                 int& errorline) {
  SSerialSettings settings;
  if (!ReadSerialKeys(setup, {}, settings, error, errorline)) return nullptr;
  if (setup.checkonly) return CheckedOutput(setup, settings.device);
  return std::make_unique<CAdalightOutput>(setup.name, setup.leds, settings, setup.channels);
}

std::vector<uint8_t> AdalightFrame(const std::vector<uint8_t>& rgb, int channels) {
  // Needs at least one whole LED. 300 RGB LEDs make 900 bytes, so 900 / 3 - 1 = 299 = 0x012b: high
  // 0x01, low 0x2b, checksum 0x01 ^ 0x2b ^ 0x55 = 0x7f.
  size_t count = rgb.size() / channels - 1;
  uint8_t high = uint8_t(count >> 8);
  uint8_t low = uint8_t(count & 0xff);
  const uint8_t header[] = {'A', 'd', 'a', high, low, uint8_t(high ^ low ^ 0x55)};
  std::vector<uint8_t> frame(sizeof(header) + rgb.size());
  std::copy(std::begin(header), std::end(header), frame.begin());
  std::copy(rgb.begin(), rgb.end(), frame.begin() + sizeof(header));
  return frame;
}

CAdalightOutput::CAdalightOutput(std::string name, int ledcount, SSerialSettings settings,
                                 int channels)
    : CSerialOutput(std::move(name), ledcount, std::move(settings), "Ada\n"),
      m_channels(channels) {}

std::vector<uint8_t> CAdalightOutput::Frame(const std::vector<uint8_t>& rgb) const {
  return AdalightFrame(rgb, m_channels);
}
