/*
 * Turns frames of red, green and blue into an output's bytes, and such bytes back into colours.
 * Each change of the master brightness recomputes per-value tables, which serve frames within the
 * current limit; a frame over it is scaled by one factor and worked out anew, as the tables hold
 * no scaled values. Four-channel orders also split white out of each LED after gamma. m_source
 * gives the channel order in both directions.
 */
#include "framepath/correction.h"

#include <algorithm>
#include <cmath>

CCorrection::CCorrection(const SCorrection& settings, double gamma, const std::string& order)
    : m_channels(OrderChannels(order)),
      m_source{0, 1, 2, 3},
      m_extract(settings.whiteextract),
      m_gamma(gamma),
      m_ledma(settings.ledma),
      m_limitma(settings.limitma) {
  const std::string channels = "rgbw";
  for (size_t k = 0; k < size_t(m_channels) && k < order.size(); k++) {
    size_t source = channels.find(order[k]);
    // For grb this gives m_source 1, 0, 2: the first byte out is green. A letter not found leaves
    // the default place.
    if (source != std::string::npos) m_source[k] = static_cast<int>(source);
  }
  for (int c = 0; c < 3; c++) {
    m_own[c] = settings.white[c] * settings.brightness;
    m_whiteled[c] = settings.whiteled[c] / 255.0;
  }
  Compute();
}

void CCorrection::SetMaster(double master) {
  m_master = master;
  Compute();
}

void CCorrection::Compute() {
  for (int c = 0; c < 3; c++) {
    m_factor[c] = m_own[c] * m_master;
    for (int v = 0; v < 256; v++) {
      m_level[c][v] = Gamma(v * m_factor[c]);
      m_table[c][v] = Byte(m_level[c][v]);
    }
  }
}

double CCorrection::Gamma(double channel) const {
  return 255.0 * std::pow(channel / 255.0, m_gamma);
}

uint8_t CCorrection::Byte(double channel) const {
  // Clamped before rounding, since the white mixed back in can push a channel over 255.
  return static_cast<uint8_t>(channel <= 0 ? 0 : channel >= 255 ? 255 : std::lround(channel));
}

double CCorrection::Split(std::array<double, 3>& level) const {
  if (!m_extract) return 0.0;
  // As much white as fits under every channel the white LED lights.
  double white = 255.0;
  // A channel the white LED does not light sets no bound, which also avoids a division by zero.
  // With a full white LED, 200, 100, 50 gives white 50 and leaves 150, 50, 0.
  for (int c = 0; c < 3; c++)
    if (m_whiteled[c] > 0) white = std::min(white, level[c] / m_whiteled[c]);
  for (int c = 0; c < 3; c++) level[c] = std::max(0.0, level[c] - white * m_whiteled[c]);
  return white;
}

void CCorrection::Put(std::array<double, 3> level, uint8_t* out) const {
  const double white = Split(level);
  for (int k = 0; k < 4; k++) {
    const int c = m_source[k];
    out[k] = Byte(c == 3 ? white : level[c]);
  }
}

double CCorrection::EstimateMa(const uint8_t* rgb, size_t leds) const {
  if (m_channels == 3) {
    uint64_t sums[3] = {0, 0, 0};
    for (size_t i = 0; i < leds * 3; i += 3) {
      sums[0] += rgb[i];
      sums[1] += rgb[i + 1];
      sums[2] += rgb[i + 2];
    }
    // 765 is 3 x 255, so one LED with all three channels at 255 after the factors draws exactly
    // m_ledma.
    return (sums[0] * m_factor[0] + sums[1] * m_factor[1] + sums[2] * m_factor[2]) * m_ledma /
           765.0;
  }
  // The split takes a share of all three channels alike, so a scaled frame splits to the same
  // share scaled: the limit's factor stays exact.
  double sum = 0.0;
  for (size_t i = 0; i < leds * 3; i += 3) {
    std::array<double, 3> level{rgb[i] * m_factor[0], rgb[i + 1] * m_factor[1],
                                rgb[i + 2] * m_factor[2]};
    const double white = Split(level);
    sum += level[0] + level[1] + level[2] + white;
  }
  return sum * m_ledma / 1020.0;
}

void CCorrection::Apply(const uint8_t* rgb, size_t leds, uint8_t* out) const {
  const double estimate = m_limitma > 0 ? EstimateMa(rgb, leds) : 0.0;
  // With m_limitma 0 the estimate is 0 as well, so nothing is limited. An estimate of 3000 against
  // a limit of 1500 gives scale 0.5, applied before gamma because the estimate was taken there.
  const bool limited = estimate > m_limitma;
  const double scale = limited ? m_limitma / estimate : 1.0;
  if (m_channels == 3) {
    for (size_t i = 0; i < leds * 3; i += 3) {
      for (int k = 0; k < 3; k++) {
        const int c = m_source[k];
        out[i + k] =
            limited ? Byte(Gamma(rgb[i + c] * m_factor[c] * scale)) : m_table[c][rgb[i + c]];
      }
    }
    return;
  }
  for (size_t led = 0; led < leds; led++) {
    const uint8_t* in = rgb + led * 3;
    std::array<double, 3> level;
    for (int c = 0; c < 3; c++)
      level[c] = limited ? Gamma(in[c] * m_factor[c] * scale) : m_level[c][in[c]];
    Put(level, out + led * 4);
  }
}

void CCorrection::Unorder(const uint8_t* bytes, size_t leds, uint8_t* rgb) const {
  if (m_channels == 3) {
    // Without white the channels only move back to their places: no arithmetic.
    for (size_t led = 0; led < leds; led++)
      for (int k = 0; k < 3; k++) rgb[led * 3 + m_source[k]] = bytes[led * 3 + k];
    return;
  }
  for (size_t led = 0; led < leds; led++) {
    const uint8_t* in = bytes + led * m_channels;
    std::array<double, 4> channel{0, 0, 0, 0};
    for (int k = 0; k < m_channels; k++) channel[m_source[k]] = in[k];
    // Reverses the split: 150, 50, 0 with white 50 gives 200, 100, 50 again for a full white LED,
    // bar what rounding took.
    for (int c = 0; c < 3; c++) rgb[led * 3 + c] = Byte(channel[c] + channel[3] * m_whiteled[c]);
  }
}
