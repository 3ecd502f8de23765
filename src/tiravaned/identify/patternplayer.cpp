/*
 * Runs one pattern at a time on a clock the caller passes in. Start notes the start time and the
 * first change, and OnTick moves on to the next change or ends the pattern; both raise m_changed,
 * which TakeChanged reads and clears. Frame and Status work from the elapsed time and alter
 * nothing.
 */
#include "identify/patternplayer.h"

#include <algorithm>
#include <limits>

void CPatternPlayer::Start(const std::optional<SPattern>& pattern, int64_t nowus) {
  if (!pattern && !m_pattern) return;
  m_pattern = pattern;
  m_startus = nowus;
  m_nextus = m_pattern ? PatternNextChangeUs(*m_pattern, 0) : 0;
  m_changed = true;
}

void CPatternPlayer::OnTick(int64_t nowus) {
  if (!m_pattern) return;
  const int64_t elapsedus = nowus - m_startus;
  // Tested before the step, so a change due at the limit itself ends the pattern instead.
  if (elapsedus >= kLimitUs) {
    m_pattern.reset();
    m_changed = true;
    return;
  }
  if (elapsedus >= m_nextus) {
    // Counted from the real elapsed time, so a late tick raises one change rather than one per
    // missed step.
    m_nextus = PatternNextChangeUs(*m_pattern, elapsedus);
    m_changed = true;
  }
}

int64_t CPatternPlayer::NextDeadline() const {
  if (!m_pattern) return std::numeric_limits<int64_t>::max();
  const int64_t end = std::min(m_nextus, kLimitUs);
  return m_startus + end;
}

bool CPatternPlayer::TakeChanged() {
  const bool changed = m_changed;
  m_changed = false;
  return changed;
}

std::vector<std::vector<uint8_t>> CPatternPlayer::Frame(int64_t nowus) const {
  if (!m_pattern) return {};
  return PatternFrame(m_scene, *m_pattern, nowus - m_startus);
}

SPatternStatus CPatternPlayer::Status(int64_t nowus) const {
  SPatternStatus status;
  if (!m_pattern) return status;
  const int64_t elapsedus = nowus - m_startus;
  status.name = PatternName(m_pattern->kind);
  status.leftus = std::max<int64_t>(0, kLimitUs - elapsedus);
  // The pattern's output and light index m_scene directly, so Start must be given a pattern made
  // for this scene.
  if (m_pattern->kind == PatternKind::Led) {
    status.output = m_scene.outputs[m_pattern->output].name;
    status.led = m_pattern->led;
  }
  if (m_pattern->kind == PatternKind::Light)
    status.light = (*m_scene.lights)[m_pattern->light].name;
  if (m_pattern->kind == PatternKind::Walk)
    for (size_t o = 0; o < m_scene.outputs.size(); o++)
      status.walkled.push_back(PatternWalkLed(m_scene, *m_pattern, o, elapsedus));
  return status;
}
