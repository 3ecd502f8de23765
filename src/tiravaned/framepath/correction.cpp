#include "framepath/correction.h"

#include <cmath>

CCorrection::CCorrection(const SCorrection& settings, double gamma, const std::string& order)
    : m_source{0, 1, 2}, m_gamma(gamma), m_ledma(settings.ledma), m_limitma(settings.limitma) {
  const std::string channels = "rgb";
  for (size_t k = 0; k < 3 && k < order.size(); k++) {
    size_t source = channels.find(order[k]);
    if (source != std::string::npos) m_source[k] = static_cast<int>(source);
  }
  for (int c = 0; c < 3; c++) m_own[c] = settings.white[c] * settings.brightness;
  Compute();
}

void CCorrection::SetMaster(double master) {
  m_master = master;
  Compute();
}

void CCorrection::Compute() {
  for (int c = 0; c < 3; c++) {
    m_factor[c] = m_own[c] * m_master;
    for (int v = 0; v < 256; v++) m_table[c][v] = Byte(v * m_factor[c]);
  }
}

uint8_t CCorrection::Byte(double channel) const {
  const double v = 255.0 * std::pow(channel / 255.0, m_gamma);
  return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v));
}

double CCorrection::EstimateMa(const uint8_t* rgb, size_t leds) const {
  uint64_t sums[3] = {0, 0, 0};
  for (size_t i = 0; i < leds * 3; i += 3) {
    sums[0] += rgb[i];
    sums[1] += rgb[i + 1];
    sums[2] += rgb[i + 2];
  }
  return (sums[0] * m_factor[0] + sums[1] * m_factor[1] + sums[2] * m_factor[2]) * m_ledma / 765.0;
}

void CCorrection::Apply(const uint8_t* rgb, size_t leds, uint8_t* out) const {
  const double estimate = m_limitma > 0 ? EstimateMa(rgb, leds) : 0.0;
  if (estimate <= m_limitma) {
    for (size_t i = 0; i < leds * 3; i += 3) {
      for (int k = 0; k < 3; k++) out[i + k] = m_table[m_source[k]][rgb[i + m_source[k]]];
    }
    return;
  }
  const double scale = m_limitma / estimate;
  for (size_t i = 0; i < leds * 3; i += 3) {
    for (int k = 0; k < 3; k++) {
      const int c = m_source[k];
      out[i + k] = Byte(rgb[i + c] * m_factor[c] * scale);
    }
  }
}

void CCorrection::Unorder(const uint8_t* bytes, size_t leds, uint8_t* rgb) const {
  for (size_t i = 0; i < leds * 3; i += 3) {
    for (int k = 0; k < 3; k++) rgb[i + m_source[k]] = bytes[i + k];
  }
}
