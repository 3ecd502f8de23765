// What the identify patterns know of a config: its outputs, lights and layouts (the side of each
// LED of a layout), made once when the daemon sets up.
#ifndef TIRAVANED_IDENTIFY_PATTERNSCENE_H
#define TIRAVANED_IDENTIFY_PATTERNSCENE_H

#include "config/config.h"
#include "identify/pattern.h"

SPatternScene PatternScene(const SConfig& config);

#endif
