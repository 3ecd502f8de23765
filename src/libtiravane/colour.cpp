#include "colour.h"

#include <algorithm>
#include <cmath>

Colour CorrectColour(const Colour& mean, const LightOptions& options) {
  const double top = std::max({mean.r, mean.g, mean.b});
  if (!options.use || top <= 0 || top < options.threshold) return Colour();

  // Saturation works on the lightness, the middle of the brightest and the darkest channel:
  // every channel moves towards it (or away from it) by the same factor, which keeps hue and
  // lightness, so that 0 is the grey of the colour's lightness. Raising it stops where the
  // outer channels reach 0 or 255.
  const double bottom = std::min({mean.r, mean.g, mean.b});
  const double chroma = top - bottom;
  const double lightness = (top + bottom) / 2;
  double factor = options.saturation;
  if (chroma > 0) factor = std::min(factor, (255 - std::abs(2 * lightness - 255)) / chroma);
  // Value: a gain on the brightest channel, stopping at 255 so that the hue stays.
  const double saturatedtop = lightness + (top - lightness) * factor;
  const double gain = std::min(options.value, 255 / saturatedtop);
  auto place = [&](double c) { return (lightness + (c - lightness) * factor) * gain; };
  return Colour{place(mean.r), place(mean.g), place(mean.b)};
}

Colour SmoothColour(const Colour& shown, const Colour& target, int smoothingms, int64_t elapsedus) {
  if (smoothingms <= 0) return target;
  if (elapsedus <= 0) return shown;
  const double step = 1 - std::exp(-static_cast<double>(elapsedus) / (smoothingms * 1000.0));
  return Colour{shown.r + (target.r - shown.r) * step, shown.g + (target.g - shown.g) * step,
                shown.b + (target.b - shown.b) * step};
}
