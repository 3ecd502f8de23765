// CSampler: maps the lights' regions onto the sample grid once, then sums the samples per light
// and hands out the means. AddXY is the hot path, one call per sample: each cell holds one code,
// saying at once whether no light, one light (the most common) or several cover it; the lights
// of a shared cell sit in one flat list.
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
    const uint32_t code = m_cellcodes[static_cast<size_t>(y) * static_cast<size_t>(m_width) + x];
    if (code == kNoLight) return;
    uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
    // One test for the usual samples, all three channels within 0..255.
    if (((rgb[0] | rgb[1] | rgb[2]) & ~0xff) != 0) {
      r = Clamp(rgb[0]);
      g = Clamp(rgb[1]);
      b = Clamp(rgb[2]);
    }
    if (code < kShared) {
      m_sums[code].Add(r, g, b);
      return;
    }
    const uint32_t* list = &m_shared[code - kShared];
    for (uint32_t k = 1; k <= list[0]; ++k) m_sums[list[k]].Add(r, g, b);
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
    void Add(uint32_t red, uint32_t green, uint32_t blue) {
      r += red;
      g += green;
      b += blue;
      ++n;
    }
  };

  // A cell's code: kNoLight, the index of its one light (below kShared), or kShared plus the
  // place in m_shared of its lights: their count, then the lights in light order.
  static constexpr uint32_t kNoLight = 0xffffffff;
  static constexpr uint32_t kShared = uint32_t(1) << 31;

  static uint32_t Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }

  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_cellcodes;  // width * height, row by row
  std::vector<uint32_t> m_shared;
  std::vector<Sum> m_sums;  // one per light, also without a grid (for AddAll)
};

#endif
