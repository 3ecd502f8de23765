#include "sampler.h"

#include <algorithm>
#include <cmath>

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
  m_cellcodes.clear();
  m_shared.clear();
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxCells) return false;
  if (lights.size() >= kShared) return false;

  const size_t cells = static_cast<size_t>(width) * height;
  std::vector<int> x0(lights.size()), x1(lights.size()), y0(lights.size()), y1(lights.size());
  int64_t entries = 0;
  for (size_t i = 0; i < lights.size(); ++i) {
    AxisCells(lights[i].hstart, lights[i].hend, width, &x0[i], &x1[i]);
    AxisCells(lights[i].vstart, lights[i].vend, height, &y0[i], &y1[i]);
    entries += int64_t(x1[i] - x0[i]) * (y1[i] - y0[i]);
  }
  if (entries > kMaxEntries) return false;
  std::vector<uint32_t> count(cells, 0);
  for (size_t i = 0; i < lights.size(); ++i) {
    for (int y = y0[i]; y < y1[i]; ++y) {
      for (int x = x0[i]; x < x1[i]; ++x) ++count[static_cast<size_t>(y) * width + x];
    }
  }
  // Shared cells get their place in the list first; the lights then fill the codes and lists.
  std::vector<uint32_t> codes(cells, kNoLight);
  size_t shared = 0;
  for (size_t c = 0; c < cells; ++c) {
    if (count[c] < 2) continue;
    codes[c] = kShared + static_cast<uint32_t>(shared);
    shared += 1 + count[c];
  }
  std::vector<uint32_t> lists(shared, 0);
  for (size_t i = 0; i < lights.size(); ++i) {
    for (int y = y0[i]; y < y1[i]; ++y) {
      for (int x = x0[i]; x < x1[i]; ++x) {
        const size_t c = static_cast<size_t>(y) * width + x;
        if (count[c] == 1) {
          codes[c] = static_cast<uint32_t>(i);
        } else {
          uint32_t* list = &lists[codes[c] - kShared];
          list[++list[0]] = static_cast<uint32_t>(i);
        }
      }
    }
  }
  m_cellcodes = std::move(codes);
  m_shared = std::move(lists);
  m_width = width;
  m_height = height;
  return true;
}

void CSampler::AddAll(const int* rgb) {
  const uint32_t r = Clamp(rgb[0]), g = Clamp(rgb[1]), b = Clamp(rgb[2]);
  for (Sum& s : m_sums) s.Add(r, g, b);
}

void CSampler::TakeMeans(Colour* means) {
  for (size_t i = 0; i < m_sums.size(); ++i) {
    Sum& s = m_sums[i];
    if (s.n == 0) {
      means[i] = Colour();
    } else {
      const double n = static_cast<double>(s.n);
      means[i] = Colour{s.r / n, s.g / n, s.b / n};
    }
    s = Sum();
  }
}

std::vector<int> CSampler::LightsAt(int x, int y) const {
  std::vector<int> out;
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return out;
  const uint32_t code = m_cellcodes[static_cast<size_t>(y) * m_width + x];
  if (code == kNoLight) return out;
  if (code < kShared) return {static_cast<int>(code)};
  const uint32_t* list = &m_shared[code - kShared];
  for (uint32_t k = 1; k <= list[0]; ++k) out.push_back(static_cast<int>(list[k]));
  return out;
}
