#include "rgbline.h"

#include <cstring>

namespace {
constexpr char kHead[] = "rgb 0";
}

void CRgbLine::Reserve(int lights) {
  // The head, then " 255" three times a light, then the newline.
  m_buffer.assign(sizeof(kHead) + 12 * static_cast<size_t>(lights > 0 ? lights : 0) + 1, '\0');
  m_end = m_buffer.data();
}

void CRgbLine::Begin(bool sync) {
  std::memcpy(m_buffer.data(), kHead, sizeof(kHead) - 1);
  m_buffer[4] = sync ? '1' : '0';
  m_end = m_buffer.data() + sizeof(kHead) - 1;
}
