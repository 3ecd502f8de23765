#include "clients/connectionlog.h"

#include <limits>

bool CConnectionLog::Take(Event event, int64_t nowus) {
  if (!m_open || (m_total == 0 && nowus >= m_windowstartus + kWindowUs)) {
    m_open = true;
    m_windowstartus = nowus;
    m_logged = 0;
  }
  if (m_logged < kBurst) {
    m_logged++;
    return true;
  }
  m_counted[event]++;
  m_total++;
  return false;
}

int64_t CConnectionLog::NextDeadline() const {
  return m_total > 0 ? m_windowstartus + kWindowUs : std::numeric_limits<int64_t>::max();
}

std::string CConnectionLog::Summary(int64_t nowus) {
  if (nowus < NextDeadline()) return "";
  static const char* const kNames[kEvents] = {"connected", "dropped", "refused", "not allowed"};
  std::string text = std::to_string(m_total) + " more " + m_noun + " in 10 s:";
  const char* separator = " ";
  for (int e = 0; e < kEvents; e++) {
    if (m_counted[e] == 0) continue;
    text += separator + std::to_string(m_counted[e]) + " " + kNames[e];
    separator = ", ";
    m_counted[e] = 0;
  }
  m_total = 0;
  // The next window starts where this one ended, so that a steady flood gives one summary per
  // window.
  m_windowstartus += kWindowUs * ((nowus - m_windowstartus) / kWindowUs);
  m_logged = 0;
  return text;
}
