#include "clients/linebuffer.h"

#include <algorithm>
#include <cstring>

char* CLineBuffer::Space(size_t size) {
  // The lines handed out are done with: what is left moves to the front, and the buffer grows
  // only to what one unfinished line and one read take.
  if (m_start > 0) {
    std::memmove(m_data.data(), m_data.data() + m_start, m_end - m_start);
    m_end -= m_start;
    m_start = 0;
  }
  if (m_data.size() < m_end + size) m_data.resize(m_end + size);
  return m_data.data() + m_end;
}

void CLineBuffer::Append(const char* data, size_t size) {
  std::copy(data, data + size, Space(size));
  Commit(size);
}

CLineBuffer::Result CLineBuffer::Next(std::string_view& line) {
  const char* begin = m_data.data() + m_start;
  const size_t held = m_end - m_start;
  const void* newline =
      held > m_scanned ? std::memchr(begin + m_scanned, '\n', held - m_scanned) : nullptr;
  if (newline == nullptr) {
    m_scanned = held;
    return m_scanned >= m_maxline ? Result::TooLong : Result::NoLine;
  }
  const size_t length = static_cast<const char*>(newline) - begin;
  if (length + 1 > m_maxline) return Result::TooLong;
  line = std::string_view(begin, length);
  m_start += length + 1;
  m_scanned = 0;
  return Result::Line;
}
