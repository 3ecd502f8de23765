#include "outputs/udp/wled.h"

#include <algorithm>

#include "outputs/sectionkeys.h"

namespace {

constexpr int kDrgbMax = 490;
constexpr int kDnrgbMax = 489;
constexpr int kNeverTimeout = 255;
// What the last frame tells a device that would otherwise never time out, once it is let go.
constexpr int kLetGoTimeout = 2;

}  // namespace

SUdpTarget WledTarget(const SWledSettings& settings) {
  // Resent at half the timeout, so that a still picture keeps the device in realtime mode.
  return {
      settings.host, settings.port, false, "",
      settings.timeout == kNeverTimeout ? CUdpOutput::kNever : settings.timeout * int64_t(500000)};
}

std::unique_ptr<COutput> CWledOutput::Create(const SOutputSetup& setup, std::string& error,
                                             int& errorline) {
  SWledSettings settings;
  if (!CheckOutputKeys(setup, {"host", "port", "timeout"}, error, errorline) ||
      !ReadRequiredKey(setup, "host", settings.host, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadIntKey(setup, "timeout", 1, 255, settings.timeout, error, errorline))
    return nullptr;
  settings.channels = setup.channels;
  if (settings.channels == 4 && setup.leds > kWledMaxRgbwLeds) {
    // The realtime protocol has no packet for a part of an RGBW frame.
    error = "a wled output takes at most " + std::to_string(kWledMaxRgbwLeds) +
            " RGBW LEDs (one DRGBW packet); for more, use type = ddp, which WLED takes too";
    errorline = setup.line;
    return nullptr;
  }
  if (setup.checkonly) return CheckedOutput(setup, UdpTargetText(WledTarget(settings)));
  return std::make_unique<CWledOutput>(setup.name, setup.leds, settings);
}

std::vector<std::vector<uint8_t>> WledPackets(const std::vector<uint8_t>& rgb, int timeout,
                                              int channels) {
  std::vector<std::vector<uint8_t>> packets;
  if (channels == 4) {
    std::vector<uint8_t> packet{3, uint8_t(timeout)};
    packet.insert(packet.end(), rgb.begin(), rgb.end());
    packets.push_back(std::move(packet));
    return packets;
  }
  size_t leds = rgb.size() / 3;
  if (leds <= kDrgbMax) {
    std::vector<uint8_t> packet{2, uint8_t(timeout)};
    packet.insert(packet.end(), rgb.begin(), rgb.begin() + leds * 3);
    packets.push_back(std::move(packet));
    return packets;
  }
  for (size_t start = 0; start < leds; start += kDnrgbMax) {
    size_t count = std::min<size_t>(kDnrgbMax, leds - start);
    std::vector<uint8_t> packet{4, uint8_t(timeout), uint8_t(start >> 8), uint8_t(start & 0xff)};
    packet.insert(packet.end(), rgb.begin() + start * 3, rgb.begin() + (start + count) * 3);
    packets.push_back(std::move(packet));
  }
  return packets;
}

CWledOutput::CWledOutput(std::string name, int ledcount, const SWledSettings& settings)
    : CUdpOutput(std::move(name), ledcount, WledTarget(settings)),
      m_timeout(settings.timeout),
      m_channels(settings.channels) {}

void CWledOutput::BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) {
  packets = WledPackets(rgb, m_timeout, m_channels);
}

std::vector<std::vector<uint8_t>> CWledOutput::EndPackets(const std::vector<uint8_t>& rgb) {
  // Every frame carries the timeout, after which the device returns to its own programme; only
  // one that says "never" needs a last frame that says otherwise.
  if (m_timeout != kNeverTimeout) return {};
  return WledPackets(rgb, kLetGoTimeout, m_channels);
}
