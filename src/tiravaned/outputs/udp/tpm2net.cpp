/*
 * Cuts a frame's LED bytes into numbered TPM2.NET packets for the base class to send. Create makes
 * sure that a frame's packet count fits the protocol's single byte; Tpm2NetPackets relies on this
 * and does not check it. The packets carry no sequence number across frames, so a resent still
 * picture has the same bytes.
 */
#include "outputs/udp/tpm2net.h"

#include <algorithm>

#include "outputs/sectionkeys.h"

namespace {

constexpr uint8_t kStart = 0x9C;
constexpr uint8_t kDataFrame = 0xDA;
constexpr uint8_t kEnd = 0x36;
// The data of a packet fits one Ethernet frame.
constexpr int kMaxBytes = 1490;
// Packet number and count are one byte each; 256 would wrap to 0.
constexpr int kMaxPackets = 255;

}  // namespace

std::vector<std::vector<uint8_t>> Tpm2NetPackets(const std::vector<uint8_t>& rgb, int perpacket,
                                                 int channels) {
  const size_t per = size_t(perpacket) * channels;
  // Rounds up: 400 RGB LEDs at 170 per packet are 1200 bytes in steps of 510, so three packets of
  // 510, 510 and 180 bytes. An empty frame gives none; per must not be 0.
  const size_t count = (rgb.size() + per - 1) / per;
  std::vector<std::vector<uint8_t>> packets;
  for (size_t i = 0; i < count; i++) {
    const size_t start = i * per, size = std::min(per, rgb.size() - start);
    // A size of 510 is 0x01FE, sent as 0x01, 0xFE.
    std::vector<uint8_t> packet{kStart,        kDataFrame,     uint8_t(size >> 8),
                                uint8_t(size), uint8_t(i + 1), uint8_t(count)};
    packet.insert(packet.end(), rgb.begin() + start, rgb.begin() + start + size);
    packet.push_back(kEnd);
    packets.push_back(std::move(packet));
  }
  return packets;
}

SUdpTarget Tpm2NetTarget(const STpm2NetSettings& settings) {
  return {settings.host, settings.port, false, ""};
}

std::unique_ptr<COutput> CTpm2NetOutput::Create(const SOutputSetup& setup, std::string& error,
                                                int& errorline) {
  STpm2NetSettings settings;
  settings.channels = setup.channels;
  // The upper limit of per_packet depends on the LED type: 1490 / 3 allows 496 RGB LEDs, 1490 / 4
  // allows 372 RGBW.
  if (!CheckOutputKeys(setup, {"host", "port", "per_packet"}, error, errorline) ||
      !ReadRequiredKey(setup, "host", settings.host, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadIntKey(setup, "per_packet", 1, kMaxBytes / setup.channels, settings.perpacket, error,
                  errorline))
    return nullptr;
  // The same rounding up as in Tpm2NetPackets, counted in LEDs. At 170 per packet, 43350 LEDs fill
  // 255 packets and one more is refused.
  const int packets = (setup.leds + settings.perpacket - 1) / settings.perpacket;
  if (packets > kMaxPackets) {
    auto key = setup.keys.find("per_packet");
    // Without a per_packet key there is no line of its own to blame, so the error points at the
    // setup's line.
    errorline = key == setup.keys.end() ? setup.line : key->second.line;
    error = std::to_string(setup.leds) + " LEDs need " + std::to_string(packets) + " packets of " +
            std::to_string(settings.perpacket) + ", more than the " + std::to_string(kMaxPackets) +
            " of a frame";
    return nullptr;
  }
  // Returns before the constructor, which would start looking up the host.
  if (setup.checkonly) return CheckedOutput(setup, UdpTargetText(Tpm2NetTarget(settings)));
  return std::make_unique<CTpm2NetOutput>(setup.name, setup.leds, settings);
}

CTpm2NetOutput::CTpm2NetOutput(std::string name, int ledcount, const STpm2NetSettings& settings)
    : CUdpOutput(std::move(name), ledcount, Tpm2NetTarget(settings)), m_settings(settings) {}

void CTpm2NetOutput::BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) {
  packets = Tpm2NetPackets(rgb, m_settings.perpacket, m_settings.channels);
}
