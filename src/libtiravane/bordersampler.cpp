#include "bordersampler.h"

#include <utility>

void CBorderSampler::Configure(const std::vector<Light>& lights,
                               const std::vector<LightOptions>& options, int width, int height) {
  // Built aside and moved in, so that running out of memory leaves the old state whole.
  std::vector<CBorderDetector> detectors;
  std::vector<Region> regions;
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
  std::vector<uint8_t> rgb;
  if (!regions.empty()) {
    rgb = width == m_width && height == m_height && !m_rgb.empty()
              ? m_rgb
              : std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 0);
  }
  m_detectors = std::move(detectors);
  m_regions = std::move(regions);
  m_rgb = std::move(rgb);
  m_width = width;
  m_height = height;
  if (m_rgb.empty()) m_filled = false;
}

void CBorderSampler::KeepFrame(const CSampler& frame) {
  if (m_rgb.empty() || frame.Width() != m_width || frame.Height() != m_height) return;
  if (frame.CopyGiven(m_rgb.data())) m_filled = true;
}

void CBorderSampler::TakeMeans(Colour* means) {
  if (!m_filled) return;
  m_filled = false;
  for (CBorderDetector& detector : m_detectors) detector.Update(m_rgb.data(), m_width, m_height);
  for (const Region& region : m_regions) {
    const Border& b = m_detectors[static_cast<size_t>(region.detector)].Current();
    int x0, x1, y0, y1;
    AxisCells(region.area.hstart, region.area.hend, m_width - b.left - b.right, &x0, &x1);
    AxisCells(region.area.vstart, region.area.vend, m_height - b.top - b.bottom, &y0, &y1);
    uint64_t sum[3] = {0, 0, 0};
    for (int y = y0 + b.top; y < y1 + b.top; ++y) {
      const uint8_t* p = &m_rgb[(static_cast<size_t>(y) * m_width + x0 + b.left) * 3];
      for (int x = x0; x < x1; ++x, p += 3) {
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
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
