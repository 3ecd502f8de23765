#include "viewfeed.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// One decimal: steadier figures, and fewer snapshots for a rate that wobbles.
double Rate(uint64_t frames, int64_t us) {
  return us > 0 ? std::round(frames * 1e7 / us) / 10 : 0.0;
}

// Frames since start; a count below it belongs to an output made anew by a reload.
uint64_t Since(uint64_t frames, uint64_t start) {
  return frames >= start ? frames - start : frames;
}

// The colours a snapshot shows: its lights' and its outputs' LEDs'.
int64_t Colours(const SWebSnapshot& snapshot) {
  size_t bytes = snapshot.lights.size();
  for (const SWebOutput& output : snapshot.outputs) bytes += output.leds.size();
  return static_cast<int64_t>(bytes / 3);
}

}  // namespace

CViewFeed::CViewFeed(std::shared_ptr<CSnapshotBoard> board, int64_t intervalus)
    : m_board(std::move(board)), m_intervalus(intervalus) {}

bool CViewFeed::Due(int64_t nowus) const { return nowus >= NextDeadline(); }

int64_t CViewFeed::NextDeadline() const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  if (!m_published) return m_touched ? 0 : deadline;
  if (m_touched) deadline = m_lastus + m_gapus;
  if (m_moving) deadline = std::min(deadline, m_windowus + kWindowUs);
  return deadline;
}

void CViewFeed::Roll(const SWebSnapshot& snapshot, int64_t nowus) {
  if (!m_published) {
    m_windowus = nowus;
  } else if (nowus >= m_windowus + kWindowUs) {
    int64_t length = nowus - m_windowus;
    std::map<int, double> fps;
    for (const SWebClient& client : snapshot.clients) {
      auto start = m_clientstart.find(client.id);
      // A client that came during the window counts from its first frame.
      fps[client.id] =
          Rate(client.frames - (start == m_clientstart.end() ? 0 : start->second), length);
    }
    m_clientfps = std::move(fps);
    m_outputfps.assign(snapshot.outputs.size(), 0.0);
    for (size_t i = 0; i < snapshot.outputs.size(); i++)
      m_outputfps[i] =
          Rate(Since(snapshot.outputs[i].frames, i < m_outputstart.size() ? m_outputstart[i] : 0),
               length);
    m_windowus = nowus;
  } else {
    return;
  }
  m_clientstart.clear();
  for (const SWebClient& client : snapshot.clients) m_clientstart[client.id] = client.frames;
  m_outputstart.clear();
  for (const SWebOutput& output : snapshot.outputs) m_outputstart.push_back(output.frames);
}

void CViewFeed::Publish(SWebSnapshot snapshot, int64_t nowus) {
  int64_t windowus = m_windowus;
  Roll(snapshot, nowus);
  bool rolled = !m_published || m_windowus != windowus;
  m_touched = false;
  // A snapshot that shows nothing new waits the gap too: a client repeating one frame costs a
  // snapshot per gap, not one per frame.
  m_lastus = nowus;

  bool fast = false;
  for (SWebClient& client : snapshot.clients) {
    auto fps = m_clientfps.find(client.id);
    client.fps = fps == m_clientfps.end() ? 0.0 : fps->second;
    fast = fast || client.fps > 0 || client.frames != m_clientstart[client.id];
  }
  for (size_t i = 0; i < snapshot.outputs.size(); i++) {
    SWebOutput& output = snapshot.outputs[i];
    output.fps = i < m_outputfps.size() ? m_outputfps[i] : 0.0;
    fast = fast || output.fps > 0 || i >= m_outputstart.size() || output.frames != m_outputstart[i];
  }
  m_moving = fast;

  bool viewchanged = !m_last || !SameView(snapshot, *m_last);
  bool totalsmoved = !m_last || snapshot.framesreceived != m_last->framesreceived;
  // A reload may change the outputs; then the view changed anyway.
  if (m_last && !totalsmoved && snapshot.outputs.size() == m_last->outputs.size())
    for (size_t i = 0; i < snapshot.outputs.size() && !totalsmoved; i++)
      totalsmoved = snapshot.outputs[i].frames != m_last->outputs[i].frames ||
                    snapshot.outputs[i].errors != m_last->outputs[i].errors;
  // Totals alone go out once per window: the metrics may lag a second, the lights never.
  if (!viewchanged && !(totalsmoved && rolled)) return;
  m_last = std::make_shared<const SWebSnapshot>(std::move(snapshot));
  m_board->Publish(m_last, viewchanged);
  m_published = true;
  m_gapus = std::max(m_intervalus, Colours(*m_last) * 1000000 / kColoursPerSecond);
}
