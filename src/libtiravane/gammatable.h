// CGammaTable: the last step of a light's colour, a channel 0 to 255 raised to the gamma and
// rounded to the byte that goes on the wire, by table instead of pow (a frame has three of them
// per light). The table holds for each byte k the least channel value that rounds to k or more,
// so the result is the rounded power itself, not an interpolation.
#ifndef LIBTIRAVANE_GAMMATABLE_H
#define LIBTIRAVANE_GAMMATABLE_H

#include <cstdint>

class CGammaTable {
 public:
  explicit CGammaTable(double gamma);

  double Gamma() const { return m_gamma; }

  // round(255 * (c / 255) ^ gamma), c clamped to 0..255.
  int Byte(double c) const {
    if (!(c > 0)) return 0;
    if (c >= 255) return 255;
    int k = m_start[static_cast<int>(c * kSteps)];
    while (k < 255 && c >= m_threshold[k + 1]) ++k;
    return k;
  }

 private:
  // Buckets per unit of the channel: where the walk through the thresholds starts.
  static constexpr int kSteps = 4;

  double m_gamma;
  double m_threshold[256];            // least c whose byte is k or more; m_threshold[0] is 0
  uint8_t m_start[255 * kSteps + 1];  // the byte of the bucket's lower end
};

#endif
