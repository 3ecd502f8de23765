/*
 * Inverts the gamma curve into ascending thresholds, then walks the buckets upwards once; k never
 * steps back, so one pass fills every bucket's starting byte.
 */
#include "gammatable.h"

#include <cmath>

CGammaTable::CGammaTable(double gamma) : m_gamma(gamma) {
  // byte >= k  <=>  255 (c / 255) ^ gamma >= k - 0.5  <=>  c >= 255 ((k - 0.5) / 255) ^ (1 / gamma)
  m_threshold[0] = 0;
  for (int k = 1; k < 256; ++k) m_threshold[k] = 255 * std::pow((k - 0.5) / 255, 1 / gamma);
  int k = 0;
  for (int b = 0; b <= 255 * kSteps; ++b) {
    const double c = static_cast<double>(b) / kSteps;
    while (k < 255 && c >= m_threshold[k + 1]) ++k;
    m_start[b] = static_cast<uint8_t>(k);
  }
}
