#include "clients/linebuffer.h"

CLineBuffer::Result CLineBuffer::Next(std::string& line) {
  size_t newline = m_data.find('\n', m_start + m_scanned);
  if (newline == std::string::npos) {
    m_scanned = m_data.size() - m_start;
    if (m_scanned >= m_maxline) return Result::TooLong;
    // Keep the buffer from growing with consumed lines.
    if (m_start > 0) {
      m_data.erase(0, m_start);
      m_start = 0;
    }
    return Result::NoLine;
  }
  if (newline - m_start + 1 > m_maxline) return Result::TooLong;
  line.assign(m_data, m_start, newline - m_start);
  m_start = newline + 1;
  m_scanned = 0;
  return Result::Line;
}
