#include "colour.h"

#include <algorithm>
#include <cmath>

Colour CorrectColour(const Colour& mean, const LightOptions& options) {
  const double top = std::max({mean.r, mean.g, mean.b});
  if (!options.use || top <= 0 || top < options.threshold) return Colour();

  // HSV without the hue: each channel keeps its place between the new maximum (the value) and
  // the new minimum (value * (1 - saturation)), which leaves the hue as it was.
  const double bottom = std::min({mean.r, mean.g, mean.b});
  const double chroma = top - bottom;
  const double value = std::min(255.0, top * options.value);
  const double saturation = std::min(1.0, chroma / top * options.saturation);
  const double newchroma = value * saturation;
  auto place = [&](double c) {
    const double fromtop = chroma > 0 ? (top - c) / chroma : 0;
    return value - fromtop * newchroma;
  };
  return Colour{place(mean.r), place(mean.g), place(mean.b)};
}

Colour SmoothColour(const Colour& shown, const Colour& target, int smoothingms, int64_t elapsedus) {
  if (smoothingms <= 0) return target;
  if (elapsedus <= 0) return shown;
  const double step = 1 - std::exp(-static_cast<double>(elapsedus) / (smoothingms * 1000.0));
  return Colour{shown.r + (target.r - shown.r) * step, shown.g + (target.g - shown.g) * step,
                shown.b + (target.b - shown.b) * step};
}
