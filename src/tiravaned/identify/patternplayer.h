// CPatternPlayer: the identify pattern that runs now, if any, on the event loop's time. A pattern
// is the daemon's own source above every client while it runs; it ends when asked to, when
// another one starts, or after kLimitUs, so that a forgotten test never stays on. Time is passed
// in: OnTick(now) at or after NextDeadline(), which is the pattern's next change or its end.
#ifndef TIRAVANED_IDENTIFY_PATTERNPLAYER_H
#define TIRAVANED_IDENTIFY_PATTERNPLAYER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "identify/pattern.h"

// What the view shows of the pattern that runs.
struct SPatternStatus {
  std::string name;          // empty while none runs
  int64_t leftus = 0;        // until it ends, microseconds
  std::string output;        // led: the output's name
  int led = -1;              // led: the LED
  std::string light;         // light: the light's name
  std::vector<int> walkled;  // walk: per output the LED lit now; else empty
};

class CPatternPlayer {
 public:
  static constexpr int64_t kLimitUs = 120000000;

  explicit CPatternPlayer(SPatternScene scene = {}) : m_scene(std::move(scene)) {}

  const SPatternScene& Scene() const { return m_scene; }
  bool Running() const { return m_pattern.has_value(); }

  // Starts pattern at nowus in place of any that runs; nullopt ends the one that runs.
  void Start(const std::optional<SPattern>& pattern, int64_t nowus);
  // Moves on to nowus: a new step, or the end once the time is up.
  void OnTick(int64_t nowus);
  // When OnTick has work next: the pattern's next change or its end; INT64_MAX while none runs.
  int64_t NextDeadline() const;
  // True once after the frame changed: a start, a step, the end.
  bool TakeChanged();

  // Per output, r, g, b per LED of the pattern at nowus; empty while none runs.
  std::vector<std::vector<uint8_t>> Frame(int64_t nowus) const;
  SPatternStatus Status(int64_t nowus) const;

 private:
  SPatternScene m_scene;
  std::optional<SPattern> m_pattern;
  int64_t m_startus = 0;
  int64_t m_nextus = 0;  // the next change, as elapsed time since the start
  bool m_changed = false;
};

#endif
