/*
 * Averages the samples of each light that has a black border threshold, with its region squeezed
 * into the picture between the bars. Configure sets up the lights, detectors and cell copy; then
 * each frame needs KeepFrame followed by TakeMeans, which works on m_cells and clears m_filled.
 * Lights of equal threshold share a detector, so it sees a frame once.
 */
#include "bordersampler.h"

#include <utility>

void CBorderSampler::Configure(const std::vector<Light>& lights,
                               const std::vector<LightOptions>& options, int width, int height) {
  // Built aside and moved in, so that running out of memory leaves the old state whole.
  std::vector<CBorderDetector> detectors;
  std::vector<Region> regions;
  // Widened to 64 bits so that a large width times height cannot overflow before the limit is
  // checked.
  const bool usable = width > 0 && height > 0 && int64_t(width) * height <= CSampler::kMaxCells;
  for (size_t i = 0; usable && i < lights.size() && i < options.size(); ++i) {
    const double threshold = options[i].blackborder;
    if (threshold <= 0) continue;
    size_t d = 0;
    while (d < detectors.size() && detectors[d].Threshold() != threshold) ++d;
    if (d == detectors.size()) {
      size_t old = 0;
      while (old < m_detectors.size() && m_detectors[old].Threshold() != threshold) ++old;
      detectors.push_back(old < m_detectors.size() ? m_detectors[old] : CBorderDetector(threshold));
    }
    regions.push_back(Region{static_cast<int>(i), static_cast<int>(d), lights[i]});
  }
  std::vector<uint32_t> cells;
  // An unchanged grid keeps its samples, since KeepFrame leaves cells not given as they are.
  if (!regions.empty()) {
    cells = width == m_width && height == m_height && !m_cells.empty()
                ? m_cells
                : std::vector<uint32_t>(static_cast<size_t>(width) * height, 0);
  }
  m_detectors = std::move(detectors);
  m_regions = std::move(regions);
  m_cells = std::move(cells);
  m_width = width;
  m_height = height;
  if (m_cells.empty()) m_filled = false;
}

void CBorderSampler::KeepFrame(const CSampler& frame) {
  if (m_cells.empty() || frame.Width() != m_width || frame.Height() != m_height) return;
  if (frame.CopyGiven(m_cells.data())) m_filled = true;
}

void CBorderSampler::TakeMeans(Colour* means) {
  if (!m_filled) return;
  m_filled = false;
  for (CBorderDetector& detector : m_detectors) detector.Update(m_cells.data(), m_width, m_height);
  for (const Region& region : m_regions) {
    const Border& b = m_detectors[static_cast<size_t>(region.detector)].Current();
    int x0, x1, y0, y1;
    // The current bars never exceed those of the last frame that wasn't wholly black, so at least
    // one column and row remain. With 64 rows and bars of 8 and 8, AxisCells gets 48, and adding
    // b.top puts its row 0 at grid row 8.
    AxisCells(region.area.hstart, region.area.hend, m_width - b.left - b.right, &x0, &x1);
    AxisCells(region.area.vstart, region.area.vend, m_height - b.top - b.bottom, &y0, &y1);
    uint64_t sum[3] = {0, 0, 0};
    for (int y = y0 + b.top; y < y1 + b.top; ++y) {
      const uint32_t* p = &m_cells[static_cast<size_t>(y) * m_width + x0 + b.left];
      for (int x = x0; x < x1; ++x, ++p) {
        sum[0] += (*p >> 16) & 0xff;
        sum[1] += (*p >> 8) & 0xff;
        sum[2] += *p & 0xff;
      }
    }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    means[region.light] = Colour{sum[0] / n, sum[1] / n, sum[2] / n};
  }
}

Border CBorderSampler::LightBorder(int i) const {
  for (const Region& region : m_regions) {
    if (region.light == i) return m_detectors[static_cast<size_t>(region.detector)].Current();
  }
  return Border();
}
