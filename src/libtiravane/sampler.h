// CSampler: maps the lights' regions onto the sample grid once, then sums the samples per light
// and hands out the means. AddXY costs O(lights covering the cell): the cells hold their lights
// in one flat array (cell c owns m_celllights[m_cellstart[c] .. m_cellstart[c + 1])).
#ifndef LIBTIRAVANE_SAMPLER_H
#define LIBTIRAVANE_SAMPLER_H

#include <cstdint>
#include <vector>

#include "light.h"

// A colour with channels 0 to 255.
struct Colour {
  double r = 0;
  double g = 0;
  double b = 0;
};

// The cells [*first, *last) of one axis of n cells (n > 0) that belong to the range [start, end)
// of fractions 0 to 1; never empty.
void AxisCells(double start, double end, int n, int* first, int* last);

class CSampler {
 public:
  // Grids with more cells than this are refused (Build leaves an empty grid).
  static constexpr int64_t kMaxCells = int64_t(1) << 24;
  // ... and so are maps whose cells hold more light entries than this, all cells together.
  static constexpr int64_t kMaxEntries = int64_t(1) << 26;

  // Maps the regions onto a width x height grid and clears the sums. Returns false (and leaves
  // an empty grid that ignores every AddXY) when a size is not positive or the map too large.
  bool Build(const std::vector<Light>& lights, int width, int height);

  // Adds a sample to every light covering cell (x, y); cells outside the grid are ignored and
  // the channels clamped to 0..255.
  void AddXY(int x, int y, const int* rgb) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(m_width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(m_height)) {
      return;
    }
    const size_t cell = static_cast<size_t>(y) * static_cast<size_t>(m_width) + x;
    const uint32_t* it = m_celllights.data() + m_cellstart[cell];
    const uint32_t* end = m_celllights.data() + m_cellstart[cell + 1];
    const uint32_t r = Clamp(rgb[0]), g = Clamp(rgb[1]), b = Clamp(rgb[2]);
    for (; it != end; ++it) {
      Sum& s = m_sums[*it];
      s.r += r;
      s.g += g;
      s.b += b;
      ++s.n;
    }
  }

  // Adds a sample to every light.
  void AddAll(const int* rgb);

  // Writes each light's mean since the last call (black for a light without samples) into
  // means, which must hold one entry per light, and clears the sums.
  void TakeMeans(Colour* means);

  int LightCount() const { return static_cast<int>(m_sums.size()); }
  // The lights covering cell (x, y), in light order; for tests and diagnostics.
  std::vector<int> LightsAt(int x, int y) const;

 private:
  struct Sum {
    uint64_t r = 0;
    uint64_t g = 0;
    uint64_t b = 0;
    uint64_t n = 0;
  };

  static uint32_t Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }

  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_cellstart{0};  // width * height + 1 offsets into m_celllights
  std::vector<uint32_t> m_celllights;
  std::vector<Sum> m_sums;  // one per light, also without a grid (for AddAll)
};

#endif
