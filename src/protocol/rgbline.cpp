#include "rgbline.h"

#include <cstring>

#include "numbers.h"
#include "protocol.h"
#include "replies.h"

namespace {
constexpr char kHead[] = "rgb 0";
}

void CRgbLine::Reserve(int lights) {
  m_buffer.assign(RgbLineBytes(static_cast<size_t>(lights > 0 ? lights : 0)), '\0');
  m_end = m_buffer.data();
}

void CRgbLine::Begin(bool sync) {
  std::memcpy(m_buffer.data(), kHead, sizeof(kHead) - 1);
  m_buffer[4] = sync ? '1' : '0';
  m_end = m_buffer.data() + sizeof(kHead) - 1;
}

bool ParseRgb(const std::vector<std::string_view>& words, size_t nrlights, bool& sync,
              std::vector<uint8_t>& rgb, std::string& error) {
  rgb.clear();
  const size_t args = words.size() - 1;
  int flag = 0;
  if (args < 1 || !ParseInt(words[1], 0, 1, flag)) {
    error = "usage: rgb <sync 0 or 1> <r> <g> <b> ...";
    return false;
  }
  if (args - 1 != 3 * nrlights) {
    error = "rgb needs " + std::to_string(nrlights) + " triples, got " + std::to_string(args - 1) +
            " values";
    return false;
  }
  rgb.resize(3 * nrlights);
  for (size_t i = 0; i < rgb.size(); i++) {
    int value = 0;
    if (!ParseInt(words[i + 2], 0, 255, value)) {
      rgb.clear();
      error = "rgb values are whole numbers 0 to 255, got " + Printable(words[i + 2]);
      return false;
    }
    rgb[i] = static_cast<uint8_t>(value);
  }
  sync = flag == 1;
  return true;
}
