/*
 * Turns the colours of lights into the bytes of an LED strip. The constructor fixes channel order
 * and gamma table, Map ties LEDs to lights, and Render looks up all three; Unorder undoes the
 * order but not the gamma.
 */
#include "ledmap.h"

#include <cmath>

CLedMap::CLedMap(int ledcount, const std::string& order, double gamma)
    : m_ledlight(ledcount, -1), m_source{0, 1, 2} {
  const std::string channels = "rgb";
  for (size_t k = 0; k < 3 && k < order.size(); k++) {
    // Order "grb" makes m_source 1, 0, 2, so the first byte sent is green. An unknown letter
    // leaves its place at the default.
    size_t source = channels.find(order[k]);
    if (source != std::string::npos) m_source[k] = static_cast<int>(source);
  }
  for (int v = 0; v < 256; v++)
    m_gamma[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, gamma)));
}

void CLedMap::Map(size_t light, int first, int last) {
  for (int led = first; led <= last && led < static_cast<int>(m_ledlight.size()); led++)
    if (led >= 0) m_ledlight[led] = static_cast<int>(light);
}

std::vector<uint8_t> CLedMap::Render(const std::vector<uint8_t>& lights) const {
  std::vector<uint8_t> bytes(m_ledlight.size() * 3, 0);
  for (size_t led = 0; led < m_ledlight.size(); led++) {
    int light = m_ledlight[led];
    // An LED without a light, or whose light lies beyond the data, stays black.
    if (light < 0 || static_cast<size_t>(light) * 3 + 2 >= lights.size()) continue;
    const uint8_t* rgb = &lights[light * 3];
    for (int k = 0; k < 3; k++) bytes[led * 3 + k] = m_gamma[rgb[m_source[k]]];
  }
  return bytes;
}

std::vector<uint8_t> CLedMap::Unorder(const std::vector<uint8_t>& bytes) const {
  std::vector<uint8_t> rgb(bytes.size() / 3 * 3, 0);
  // With "grb" the bytes 9, 7, 5 become 7, 9, 5.
  for (size_t led = 0; led + 2 < bytes.size(); led += 3)
    for (int k = 0; k < 3; k++) rgb[led + m_source[k]] = bytes[led + k];
  return rgb;
}
