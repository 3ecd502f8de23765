/*
 * Cuts a frame into DDP packets that each say where their bytes belong in the frame. BuildPackets
 * moves the sequence number on once per frame, then DdpPackets gives that number to each packet
 * and marks the last one with the push flag. Create fills the settings from the section's keys,
 * except the channel count, which comes from the setup.
 */
#include "outputs/udp/ddp.h"

#include <algorithm>

#include "outputs/sectionkeys.h"

namespace {

// The data of one packet, in bytes: 480 RGB or 360 RGBW LEDs.
constexpr size_t kMaxBytes = 1440;
constexpr uint8_t kVersion1 = 0x40;
constexpr uint8_t kPush = 0x01;
constexpr uint8_t kRgb8 = 0x0B;
constexpr uint8_t kRgbw8 = 0x1B;
constexpr uint8_t kDefaultDevice = 0x01;

}  // namespace

void DdpPackets(const std::vector<uint8_t>& rgb, int sequence, int channels, UdpPackets& packets) {
  const size_t size = rgb.size();
  // Rounds up: 3000 bytes make three packets of 1440, 1440 and 120. An empty frame makes none.
  packets.resize((size + kMaxBytes - 1) / kMaxBytes);
  for (size_t start = 0; start < size; start += kMaxBytes) {
    // 1440 divides by both 3 and 4, so no LED is split between two packets.
    const size_t count = std::min(kMaxBytes, size - start);
    // Counted in bytes, not LEDs: the second packet starts at 1440.
    const uint32_t offset = uint32_t(start);
    const uint16_t length = uint16_t(count);
    // Push tells the controller to show what it has received, so it must wait for the packet that
    // completes the frame.
    const bool last = start + count == size;
    const uint8_t header[] = {uint8_t(kVersion1 | (last ? kPush : 0)),
                              uint8_t(sequence & 0x0F),
                              channels == 4 ? kRgbw8 : kRgb8,
                              kDefaultDevice,
                              uint8_t(offset >> 24),
                              uint8_t(offset >> 16),
                              uint8_t(offset >> 8),
                              uint8_t(offset),
                              uint8_t(length >> 8),
                              uint8_t(length)};
    std::vector<uint8_t>& packet = packets[start / kMaxBytes];
    // Replaces whatever the packet held, so a caller may pass the same packets again for the next
    // frame.
    packet.assign(std::begin(header), std::end(header));
    packet.insert(packet.end(), rgb.begin() + start, rgb.begin() + start + count);
  }
}

// 0 becomes 1, 14 becomes 15 and 15 becomes 1; DDP reads 0 as no sequence number.
int NextDdpSequence(int sequence) { return sequence % 15 + 1; }

SUdpTarget DdpTarget(const SDdpSettings& settings) {
  return {settings.host, settings.port, false, ""};
}

std::unique_ptr<COutput> CDdpOutput::Create(const SOutputSetup& setup, std::string& error,
                                            int& errorline) {
  SDdpSettings settings;
  if (!CheckOutputKeys(setup, {"host", "port"}, error, errorline) ||
      !ReadRequiredKey(setup, "host", settings.host, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline))
    return nullptr;
  settings.channels = setup.channels;
  if (setup.checkonly) return CheckedOutput(setup, UdpTargetText(DdpTarget(settings)));
  return std::make_unique<CDdpOutput>(setup.name, setup.leds, settings);
}

CDdpOutput::CDdpOutput(std::string name, int ledcount, const SDdpSettings& settings)
    : CUdpOutput(std::move(name), ledcount, DdpTarget(settings)), m_channels(settings.channels) {}

void CDdpOutput::BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) {
  m_sequence = NextDdpSequence(m_sequence);
  DdpPackets(rgb, m_sequence, m_channels, packets);
}
