/*
 * Measures the black bars of a frame and decides, frame by frame, which bars are in effect. Update
 * hands what MeasureBorder finds to Step twice, once for rows and once for columns, and each axis
 * keeps its own current pair, candidate and count. Frames must therefore be passed in order, once
 * each.
 */
#include "borderdetector.h"

#include <cmath>
#include <cstdlib>

namespace {

bool Black(uint32_t cell, int level) {
  return int((cell >> 16) & 0xff) <= level && int((cell >> 8) & 0xff) <= level &&
         int(cell & 0xff) <= level;
}

bool RowBlack(const uint32_t* cells, int width, int y, int level) {
  const uint32_t* p = cells + static_cast<size_t>(y) * width;
  for (int x = 0; x < width; ++x) {
    if (!Black(p[x], level)) return false;
  }
  return true;
}

bool ColumnBlack(const uint32_t* cells, int width, int height, int x, int level) {
  const uint32_t* p = cells + x;
  for (int y = 0; y < height; ++y, p += width) {
    if (!Black(*p, level)) return false;
  }
  return true;
}

}  // namespace

Border MeasureBorder(const uint32_t* cells, int width, int height, int level) {
  Border b;
  while (b.top < height && RowBlack(cells, width, b.top, level)) ++b.top;
  // Past this return some sample is lit, so the three loops below stop inside the grid.
  if (b.top == height) return Border{height, height, width, width};
  while (RowBlack(cells, width, height - 1 - b.bottom, level)) ++b.bottom;
  while (ColumnBlack(cells, width, height, b.left, level)) ++b.left;
  while (ColumnBlack(cells, width, height, width - 1 - b.right, level)) ++b.right;
  return b;
}

CBorderDetector::CBorderDetector(double threshold)
    : m_threshold(threshold), m_level(static_cast<int>(std::floor(threshold * 255))) {}

void CBorderDetector::Step(Axis& axis, Pair measured) {
  // Bars of 8 and 9 rows match; 8 and 10 do not and count as no bars at all.
  const Pair symmetric = std::abs(measured.near - measured.far) <= 1 ? measured : Pair();
  if (measured.near < axis.current.near || measured.far < axis.current.far) {
    // Picture in a bar: what is measured now holds no picture, take it at once.
    axis.current = symmetric;
    axis.count = 0;
    return;
  }
  if (symmetric == axis.current || symmetric.near < axis.current.near ||
      symmetric.far < axis.current.far) {
    // The bars stay, or only lopsided dark picture grew beside them.
    axis.count = 0;
    return;
  }
  if (axis.count > 0 && symmetric == axis.pending) {
    ++axis.count;
  } else {
    axis.pending = symmetric;
    axis.count = 1;
  }
  // The first sighting set count to 1, so the fifth equal measurement takes effect; a differing
  // wider pair starts again at 1.
  if (axis.count >= kFramesToTake) {
    axis.current = symmetric;
    axis.count = 0;
  }
}

const Border& CBorderDetector::Update(const uint32_t* cells, int width, int height) {
  if (width != m_width || height != m_height) {
    m_width = width;
    m_height = height;
    m_rows = Axis();
    m_columns = Axis();
  }
  if (width > 0 && height > 0) {
    const Border measured = MeasureBorder(cells, width, height, m_level);
    // A wholly black frame skips both steps, so a count of 3 is still 3 after it.
    if (measured.top < height) {
      Step(m_rows, Pair{measured.top, measured.bottom});
      Step(m_columns, Pair{measured.left, measured.right});
    }
  }
  m_current = Border{m_rows.current.near, m_rows.current.far, m_columns.current.near,
                     m_columns.current.far};
  return m_current;
}
