// LEDs spread over DMX universes, as E1.31 and Art-Net carry them: universe `first` holds the
// first perUniverse LEDs, the next universe the next ones, the last universe the rest. Three
// channels per LED, so at most 170 LEDs fit in the 512 channels of a universe.
#ifndef TIRAVANED_OUTPUTS_UNIVERSES_H
#define TIRAVANED_OUTPUTS_UNIVERSES_H

#include <string>

#include "outputs/factory.h"

struct SUniverses {
  int first = 0;
  int perUniverse = 170;
};

// How many universes ledcount LEDs fill.
inline int UniverseCount(int ledcount, int perUniverse) {
  return (ledcount + perUniverse - 1) / perUniverse;
}

// Reads the keys universe (min to max) and per_universe (1 to 170) into universes, which holds
// the defaults, and checks that the last universe the output's LEDs need is at most max.
bool ReadUniverseKeys(const SOutputSetup& setup, int min, int max, SUniverses& universes,
                      std::string& error, int& errorline);

#endif
