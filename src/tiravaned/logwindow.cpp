#include "logwindow.h"

#include <limits>

bool CLogWindow::Take(int64_t nowus) {
  if (!m_open || (m_counted == 0 && nowus >= m_windowstartus + kWindowUs)) {
    m_open = true;
    m_windowstartus = nowus;
    m_logged = 0;
  }
  if (m_logged < m_burst) {
    m_logged++;
    return true;
  }
  m_counted++;
  return false;
}

int64_t CLogWindow::NextDeadline() const {
  return m_counted > 0 ? m_windowstartus + kWindowUs : std::numeric_limits<int64_t>::max();
}

uint64_t CLogWindow::Close(int64_t nowus) {
  if (nowus < NextDeadline()) return 0;
  const uint64_t counted = m_counted;
  m_counted = 0;
  // The next window starts where this one ended, so that a steady flood gives one summary per
  // window.
  m_windowstartus += kWindowUs * ((nowus - m_windowstartus) / kWindowUs);
  m_logged = 0;
  return counted;
}
