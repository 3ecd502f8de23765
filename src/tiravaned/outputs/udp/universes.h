// LEDs spread over DMX universes, as E1.31 and Art-Net carry them: universe `first` holds the
// first perUniverse LEDs, the next universe the next ones, the last universe the rest. Three
// channels per LED, so at most 170 LEDs fit in the 512 channels of a universe; four for RGBW,
// 128 LEDs.
#ifndef TIRAVANED_OUTPUTS_UDP_UNIVERSES_H
#define TIRAVANED_OUTPUTS_UDP_UNIVERSES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outputs/factory.h"

struct SUniverses {
  int first = 0;
  int perUniverse = 170;
  int channels = 3;  // per LED
};

// How many universes ledcount LEDs fill.
inline int UniverseCount(int ledcount, int perUniverse) {
  return (ledcount + perUniverse - 1) / perUniverse;
}

// One datagram per universe that the LED bytes rgb fill, in order, into packets: packet(universe,
// sequence, channels, count, datagram) builds one into datagram from that universe's count channel
// bytes and advances its sequence number, kept in sequences (one per universe) from frame to
// frame.
void UniversePackets(
    const std::vector<uint8_t>& rgb, const SUniverses& universes, std::vector<uint8_t>& sequences,
    const std::function<void(int, uint8_t&, const uint8_t*, size_t, std::vector<uint8_t>&)>& packet,
    std::vector<std::vector<uint8_t>>& packets);

// "universe N" or "universes FIRST-LAST": those that ledcount LEDs fill.
std::string UniverseRangeText(const SUniverses& universes, int ledcount);

// Reads the keys universe (min to max) and per_universe (1 to the LEDs a universe holds, which is
// also the default) into universes, which holds the first universe's default, and checks that
// the last universe the output's LEDs need is at most max.
bool ReadUniverseKeys(const SOutputSetup& setup, int min, int max, SUniverses& universes,
                      std::string& error, int& errorline);

#endif
