/*
 * Turns the frames of several peers into one set of shown colours. OnRgb stores a frame in its
 * peer's session and runs Select, which ends expired sources and finds the winner. A new winner
 * has its last colours copied at once; losing the last source starts the fade that OnTick steps.
 * Silence and fading bring no frame of their own, so Select and OnTick must also be run when
 * NextDeadline says so.
 */
#include "clients/sourceselection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "log.h"

namespace {

constexpr int64_t kFadeStepUs = 20000;

}  // namespace

void CSourceSelection::Setup(size_t nrlights, int64_t silenceus, int64_t fadeus) {
  m_silenceus = silenceus;
  m_fadeus = fadeus;
  // A reload with as many lights keeps them shown; with another number every client goes.
  if (m_lights.size() == nrlights * 3) return;
  m_lights.assign(nrlights * 3, 0);
  m_fadefrom.assign(nrlights * 3, 0);
  m_fading = false;
  m_shown = 0;
  m_changed = true;
}

void CSourceSelection::OnRgb(PeerList& peers, CPeer& peer, std::vector<uint8_t>& colours,
                             int64_t nowus) {
  SSession& session = peer.Session();
  if (!session.source) {
    session.source = true;
    session.sourcesince = ++m_sequence;
  }
  session.lastrgbus = nowus;
  // Swapped before Select, which copies this session's colours when the peer takes over.
  session.colours.swap(colours);
  Select(peers, nowus);
  if (m_shown == peer.Id()) {
    m_lights = session.colours;
    m_changed = true;
  }
}

void CSourceSelection::Select(PeerList& peers, int64_t nowus) {
  CPeer* best = nullptr;
  for (auto& owned : peers) {
    CPeer& peer = *owned;
    SSession& session = peer.Session();
    if (session.source && (peer.Closing() || nowus - session.lastrgbus >= m_silenceus)) {
      session.source = false;
      if (!peer.Closing())
        Log(LogLevel::Debug, "client " + std::to_string(peer.Id()) + " fell silent");
    }
    if (!session.source) continue;
    const SSession* top = best ? &best->Session() : nullptr;
    if (!top || session.priority < top->priority ||
        (session.priority == top->priority && session.sourcesince < top->sourcesince))
      best = &peer;
  }
  const int shown = best ? best->Id() : 0;
  // Also returns when there was no source before and is none now, so a running fade is not started
  // over.
  if (shown == m_shown) return;
  m_shown = shown;
  if (best) {
    Log(LogLevel::Info, "client " + std::to_string(best->Id()) + " (priority " +
                            std::to_string(best->Session().priority) + ") shows the lights");
    m_fading = false;
    m_lights = best->Session().colours;
    m_changed = true;
    return;
  }
  Log(LogLevel::Info, "no source: fading to black");
  m_fading = true;
  m_fadefrom = m_lights;
  m_fadestartus = nowus;
  // With a fade time of 0 the step is due at once, and OnTick below goes straight to black.
  m_nextfadeus = m_fadeus > 0 ? nowus + kFadeStepUs : nowus;
  OnTick(nowus);
}

void CSourceSelection::OnTick(int64_t nowus) {
  if (!m_fading || nowus < m_nextfadeus) return;
  // Worked from the start colours and the time passed, so late steps add no error: 250000 us into
  // a fade of 1000000 leaves 0.75, and 200 becomes 150.
  double left = m_fadeus > 0 ? 1.0 - static_cast<double>(nowus - m_fadestartus) / m_fadeus : 0.0;
  if (left <= 0.0) {
    left = 0.0;
    m_fading = false;
  }
  for (size_t i = 0; i < m_lights.size(); i++)
    m_lights[i] = static_cast<uint8_t>(std::lround(m_fadefrom[i] * left));
  m_nextfadeus = nowus + kFadeStepUs;
  m_changed = true;
}

int64_t CSourceSelection::NextDeadline(const PeerList& peers) const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  for (const auto& peer : peers) {
    const SSession& session = peer->Session();
    if (session.source) deadline = std::min(deadline, session.lastrgbus + m_silenceus);
  }
  if (m_fading) deadline = std::min(deadline, m_nextfadeus);
  return deadline;
}
