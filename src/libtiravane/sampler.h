// CSampler: maps the lights' regions onto the sample grid once, keeps each frame's samples and
// hands out each light's mean. AddXY is the hot path, one call per sample, so it only stores the
// sample in its cell, where summing it into its lights' totals at once would make each call wait
// for the previous one's sum (neighbouring cells mostly belong to the same light); TakeMeans sums
// each light's rectangle of cells once a frame.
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
  // ... and so are maps whose lights cover more cells than this, all lights together: TakeMeans
  // walks them every frame.
  static constexpr int64_t kMaxEntries = int64_t(1) << 26;

  // Maps the regions onto a width x height grid and clears the samples. Returns false (and leaves
  // an empty grid that ignores every AddXY) when a size is not positive or the map too large.
  bool Build(const std::vector<Light>& lights, int width, int height);

  // Keeps the sample of cell (x, y) for this frame, channels clamped to 0..255; cells outside the
  // grid are ignored. A cell holds one sample a frame: given twice, the later one counts.
  void AddXY(int x, int y, const int* rgb) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(m_width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(m_height)) {
      return;
    }
    uint32_t r = rgb[0], g = rgb[1], b = rgb[2];
    // One test for the usual samples, all three channels within 0..255.
    if (((rgb[0] | rgb[1] | rgb[2]) & ~0xff) != 0) {
      r = Clamp(rgb[0]);
      g = Clamp(rgb[1]);
      b = Clamp(rgb[2]);
    }
    m_cells[static_cast<size_t>(y) * static_cast<size_t>(m_width) + x] =
        kGiven | r << 16 | g << 8 | b;
  }

  // Adds a sample to every light.
  void AddAll(const int* rgb);

  // Copies the cells given this frame into cells, the grid's width x height row by row (red,
  // green and blue in bits 16-23, 8-15 and 0-7, a mark above them), and leaves the others as
  // they are; false when none was given. For readers of the frame's picture itself, before
  // TakeMeans clears it.
  bool CopyGiven(uint32_t* cells) const;
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // Writes each light's mean since the last call (black for a light without samples) into
  // means, which must hold one entry per light, and clears the samples.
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
  // A light's cells: columns [x0, x1) of rows [y0, y1).
  struct Area {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
  };

  // The mark of a cell given this frame, above its channels; a cell not given holds 0.
  static constexpr uint32_t kGiven = uint32_t(1) << 24;

  static uint32_t Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }
  // Adds the samples of the cells of area to sum.
  void AddCells(const Area& area, Sum* sum) const;

  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_cells;  // width * height, row by row: kGiven | r << 16 | g << 8 | b
  std::vector<Area> m_areas;      // one per light; empty without a grid
  std::vector<Sum> m_sums;        // AddAll's samples, one per light, also without a grid
};

#endif
