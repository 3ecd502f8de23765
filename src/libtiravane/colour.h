// The colour arithmetic of one light, from the mean of its samples towards the colour it is sent;
// the last step, gamma and rounding to bytes, is CGammaTable.
#ifndef LIBTIRAVANE_COLOUR_H
#define LIBTIRAVANE_COLOUR_H

#include <cstdint>

#include "options.h"
#include "sampler.h"

// Applies threshold and use to the mean, then saturation (around the lightness) and value (a gain
// on the brightest channel), both keeping the hue. Channels 0 to 255 in and out.
Colour CorrectColour(const Colour& mean, const LightOptions& options);

// One step of the fade from shown towards target after elapsedus microseconds, with a time
// constant of smoothingms milliseconds (0: target at once).
Colour SmoothColour(const Colour& shown, const Colour& target, int smoothingms, int64_t elapsedus);

#endif
