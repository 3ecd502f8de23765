/*
 * Reads an output's two universe keys and rejects a pair that is valid key by key but whose last
 * universe would pass max.
 */
#include "outputs/universes.h"

#include "outputs/keys.h"

bool ReadUniverseKeys(const SOutputSetup& setup, int min, int max, SUniverses& universes,
                      std::string& error, int& errorline) {
  if (!ReadIntKey(setup, "universe", min, max, universes.first, error, errorline) ||
      !ReadIntKey(setup, "per_universe", 1, 170, universes.perUniverse, error, errorline))
    return false;
  // Inclusive, hence the - 1: 250 LEDs at 100 per universe from universe 5 end at 5 + 3 - 1 = 7.
  int last = universes.first + UniverseCount(setup.leds, universes.perUniverse) - 1;
  if (last <= max) return true;
  // The line of the key that moved the universes up, else that of the section.
  errorline = setup.line;
  // universe comes second, so its line is reported when both keys are set.
  for (const char* key : {"per_universe", "universe"}) {
    auto it = setup.keys.find(key);
    if (it != setup.keys.end()) errorline = it->second.line;
  }
  error = std::to_string(setup.leds) + " LEDs need universes " + std::to_string(universes.first) +
          " to " + std::to_string(last) + ", past " + std::to_string(max);
  return false;
}
