#include "control/controlstate.h"

#include <cmath>
#include <limits>

namespace {

// As often as the fade to black of the source selection steps.
constexpr int64_t kFadeStepUs = 20000;

}  // namespace

void CControlState::Setup(size_t nrlights, int64_t fadeus) {
  m_fadeus = fadeus;
  // A reload with as many lights goes on from what they show, a fade under way included.
  if (m_lights.size() == nrlights * 3) return;
  m_fading = false;
  m_lights.assign(nrlights * 3, 0);
  Target(m_lights);
  m_lights = m_target;
  m_changed = true;
}

void CControlState::Restore(const SControl& control) {
  m_control = control;
  m_fading = false;
  Target(m_lights);
  m_lights = m_target;
  m_changed = true;
}

void CControlState::Target(const std::vector<uint8_t>& source) {
  m_target.resize(m_lights.size());
  if (!m_control.on) {
    std::fill(m_target.begin(), m_target.end(), 0);
  } else if (m_control.mode == ControlMode::Colour) {
    const SColour& c = m_control.colour;
    for (size_t i = 0; i + 2 < m_target.size(); i += 3) {
      m_target[i] = c.r;
      m_target[i + 1] = c.g;
      m_target[i + 2] = c.b;
    }
  } else {
    m_target = source;
    m_target.resize(m_lights.size());
  }
}

void CControlState::Apply(const SControlChange& change, const std::vector<uint8_t>& source,
                          int64_t nowus) {
  const SControl next = Applied(m_control, change);
  if (next == m_control) return;
  const bool shown = next.on != m_control.on || next.mode != m_control.mode ||
                     (next.mode == ControlMode::Colour && next.colour != m_control.colour);
  if (shown) {
    // From whatever goes out now, the middle of another fade included.
    m_fadefrom = Lights(source);
    m_fadefrom.resize(m_lights.size());
    m_lights = m_fadefrom;
    m_fading = true;
    m_fadestartus = nowus;
    m_nextfadeus = nowus;
  }
  // A new brightness changes every output's bytes, whatever the lights are.
  if (next.brightness != m_control.brightness) m_changed = true;
  m_control = next;
  if (shown) OnTick(source, nowus);
  for (const Listener& listener : m_listeners) listener(m_control);
}

void CControlState::OnTick(const std::vector<uint8_t>& source, int64_t nowus) {
  if (!m_fading || nowus < m_nextfadeus) return;
  Target(source);
  const double done = m_fadeus > 0 ? static_cast<double>(nowus - m_fadestartus) / m_fadeus : 1.0;
  if (done >= 1.0) {
    m_lights = m_target;
    m_fading = false;
  } else {
    for (size_t i = 0; i < m_lights.size(); i++)
      m_lights[i] =
          static_cast<uint8_t>(std::lround(m_fadefrom[i] + (m_target[i] - m_fadefrom[i]) * done));
  }
  m_nextfadeus = nowus + kFadeStepUs;
  m_changed = true;
}

int64_t CControlState::NextDeadline() const {
  return m_fading ? m_nextfadeus : std::numeric_limits<int64_t>::max();
}
