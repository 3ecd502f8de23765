#include "sampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The cells are those whose centre (i + 0.5) / n lies in the range. A range that holds no centre
// (a narrow light or a tiny grid) gets the one cell holding the middle of the range, so that
// every light sees at least one cell.
void AxisCells(double start, double end, int n, int* first, int* last) {
  const double lo = std::ceil(start * n - 0.5);
  const double hi = std::ceil(end * n - 0.5);
  *first = static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(n)));
  *last = static_cast<int>(std::clamp(hi, 0.0, static_cast<double>(n)));
  if (*last <= *first) {
    const double mid = std::floor((start + end) / 2 * n);
    *first = static_cast<int>(std::clamp(mid, 0.0, static_cast<double>(n - 1)));
    *last = *first + 1;
  }
}

bool CSampler::Build(const std::vector<Light>& lights, int width, int height) {
  m_sums.assign(lights.size(), Sum());
  m_width = 0;
  m_height = 0;
  m_cells.clear();
  m_areas.clear();
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxCells) return false;

  std::vector<Area> areas(lights.size());
  int64_t entries = 0;
  for (size_t i = 0; i < lights.size(); ++i) {
    Area& a = areas[i];
    AxisCells(lights[i].hstart, lights[i].hend, width, &a.x0, &a.x1);
    AxisCells(lights[i].vstart, lights[i].vend, height, &a.y0, &a.y1);
    entries += int64_t(a.x1 - a.x0) * (a.y1 - a.y0);
  }
  if (entries > kMaxEntries) return false;
  m_cells.assign(static_cast<size_t>(width) * height, 0);
  m_areas = std::move(areas);
  m_width = width;
  m_height = height;
  return true;
}

void CSampler::AddAll(const int* rgb) {
  const uint32_t r = Clamp(rgb[0]), g = Clamp(rgb[1]), b = Clamp(rgb[2]);
  for (Sum& s : m_sums) {
    s.r += r;
    s.g += g;
    s.b += b;
    ++s.n;
  }
}

bool CSampler::CopyGiven(uint32_t* cells) const {
  // A select and an or a cell, which the compiler does several cells at a time.
  uint32_t given = 0;
  for (size_t i = 0; i < m_cells.size(); ++i) {
    const uint32_t v = m_cells[i];
    cells[i] = (v & kGiven) ? v : cells[i];
    given |= v;
  }
  return (given & kGiven) != 0;
}

void CSampler::AddCells(const Area& area, Sum* sum) const {
  for (int y = area.y0; y < area.y1; ++y) {
    const uint32_t* row = &m_cells[static_cast<size_t>(y) * m_width];
    // A row's totals fit 32 bits (at most 2^24 cells of 255), which the compiler adds several
    // cells at a time; a cell not given adds 0 to each channel and to the count.
    uint32_t r = 0, g = 0, b = 0, n = 0;
    for (int x = area.x0; x < area.x1; ++x) {
      const uint32_t v = row[x];
      r += (v >> 16) & 0xff;
      g += (v >> 8) & 0xff;
      b += v & 0xff;
      n += v >> 24;
    }
    sum->r += r;
    sum->g += g;
    sum->b += b;
    sum->n += n;
  }
}

void CSampler::TakeMeans(Colour* means) {
  for (size_t i = 0; i < m_sums.size(); ++i) {
    Sum s = m_sums[i];
    if (!m_areas.empty()) AddCells(m_areas[i], &s);
    if (s.n == 0) {
      means[i] = Colour();
    } else {
      const double n = static_cast<double>(s.n);
      means[i] = Colour{s.r / n, s.g / n, s.b / n};
    }
    m_sums[i] = Sum();
  }
  std::fill(m_cells.begin(), m_cells.end(), 0);
}

std::vector<int> CSampler::LightsAt(int x, int y) const {
  std::vector<int> out;
  for (size_t i = 0; i < m_areas.size(); ++i) {
    const Area& a = m_areas[i];
    if (x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1) out.push_back(static_cast<int>(i));
  }
  return out;
}
