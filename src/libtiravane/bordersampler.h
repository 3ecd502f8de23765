// CBorderSampler: the means of the lights whose blackborder option is on, taken from their
// regions mapped inside the black bars of each frame. It keeps the frame's samples (only while
// such a light exists), one CBorderDetector per distinct threshold, and replaces those lights'
// means that CSampler took over the whole screen.
#ifndef LIBTIRAVANE_BORDERSAMPLER_H
#define LIBTIRAVANE_BORDERSAMPLER_H

#include <cstdint>
#include <vector>

#include "borderdetector.h"
#include "light.h"
#include "options.h"
#include "sampler.h"

class CBorderSampler {
 public:
  // Takes the lights, their options and the grid; detectors whose threshold is still in use
  // keep what they saw. Inactive when no light has the option on or the grid is not usable.
  void Configure(const std::vector<Light>& lights, const std::vector<LightOptions>& options,
                 int width, int height);

  bool Active() const { return !m_rgb.empty(); }

  // Keeps the sample of cell (x, y), channels clamped to 0..255; cells outside are ignored.
  void AddXY(int x, int y, const int* rgb) {
    if (m_rgb.empty() || static_cast<unsigned>(x) >= static_cast<unsigned>(m_width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(m_height)) {
      return;
    }
    uint8_t* p = &m_rgb[(static_cast<size_t>(y) * static_cast<size_t>(m_width) + x) * 3];
    for (int k = 0; k < 3; ++k)
      p[k] = static_cast<uint8_t>(rgb[k] < 0 ? 0 : rgb[k] > 255 ? 255 : rgb[k]);
    m_filled = true;
  }

  // Ends the frame: runs the detectors on its samples and writes the mean of each light with
  // the option on into means (one entry per light). A frame without samples through AddXY
  // leaves means as they are. Cells not given in a frame keep their last sample.
  void TakeMeans(Colour* means);

  // The border in effect for light i (none for a light with the option off).
  Border LightBorder(int i) const;

 private:
  struct Region {
    int light;
    int detector;
    Light area;
  };

  int m_width = 0;
  int m_height = 0;
  std::vector<uint8_t> m_rgb;  // the frame's samples, row by row, three bytes each
  bool m_filled = false;       // a sample came through AddXY since the last TakeMeans
  std::vector<CBorderDetector> m_detectors;
  std::vector<Region> m_regions;  // the lights with the option on
};

#endif
