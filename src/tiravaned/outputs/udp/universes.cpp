/*
 * Cuts a frame of LED bytes into one datagram per DMX universe, and checks while the config is
 * read that the universes an output needs stay within the allowed range. ReadUniverseKeys fills
 * the SUniverses that UniversePackets and UniverseRangeText take. The sequence numbers belong to
 * the caller and go through UniversePackets with each frame.
 */
#include "outputs/udp/universes.h"

#include <algorithm>

#include "outputs/sectionkeys.h"

void UniversePackets(
    const std::vector<uint8_t>& rgb, const SUniverses& universes, std::vector<uint8_t>& sequences,
    const std::function<void(int, uint8_t&, const uint8_t*, size_t, std::vector<uint8_t>&)>& packet,
    std::vector<std::vector<uint8_t>>& packets) {
  // Bytes per universe; neither factor may be 0, as the next line divides by it. 400 RGB LEDs at
  // 170 per universe are 1200 bytes in steps of 510: three packets, the last of 180 bytes. An
  // empty frame gives none.
  size_t per = size_t(universes.perUniverse) * universes.channels;
  size_t count = (rgb.size() + per - 1) / per;
  // Numbers already there are kept, so each universe's sequence runs on from the last frame; only
  // added ones start at 0.
  sequences.resize(count, 0);
  packets.resize(count);
  for (size_t i = 0; i < count; i++) {
    size_t start = i * per;
    packet(universes.first + int(i), sequences[i], rgb.data() + start,
           std::min(per, rgb.size() - start), packets[i]);
  }
}

std::string UniverseRangeText(const SUniverses& universes, int ledcount) {
  const int last = universes.first + UniverseCount(ledcount, universes.perUniverse) - 1;
  if (last == universes.first) return "universe " + std::to_string(last);
  return "universes " + std::to_string(universes.first) + "-" + std::to_string(last);
}

bool ReadUniverseKeys(const SOutputSetup& setup, int min, int max, SUniverses& universes,
                      std::string& error, int& errorline) {
  universes.channels = setup.channels;
  // The division rounds down, so that no LED is split between two universes.
  const int most = 512 / setup.channels;
  // Replaces the struct's default of 170, which with four channels would need 680.
  universes.perUniverse = most;
  if (!ReadIntKey(setup, "universe", min, max, universes.first, error, errorline) ||
      !ReadIntKey(setup, "per_universe", 1, most, universes.perUniverse, error, errorline))
    return false;
  int last = universes.first + UniverseCount(setup.leds, universes.perUniverse) - 1;
  if (last <= max) return true;
  // The line of the key that moved the universes up, else that of the section.
  errorline = setup.line;
  // The later key wins: with both set, the error points at the line of universe.
  for (const char* key : {"per_universe", "universe"}) {
    auto it = setup.keys.find(key);
    if (it != setup.keys.end()) errorline = it->second.line;
  }
  error = std::to_string(setup.leds) + " LEDs need universes " + std::to_string(universes.first) +
          " to " + std::to_string(last) + ", past " + std::to_string(max);
  return false;
}
