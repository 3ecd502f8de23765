#include "rgbline.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "numbers.h"
#include "protocol.h"
#include "replies.h"
#include "words.h"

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

namespace {

// The usual value word, 1 to 3 digits and then a blank, read four bytes at once without a branch
// on its length, which varies from word to word and would be mispredicted at every other one.
// Sets value and the digit count and returns true for such a word of at most 255; false for
// anything else, left to the careful reader.
bool ReadShortValue(const char* at, uint8_t& value, size_t& digits) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap32(word);
  // Per byte, the first at the bottom: a digit is 0x30 to 0x39. x is each byte less 0x30 (by xor,
  // so no borrow crosses bytes); adding 6 to its low seven bits carries into the high nibble for
  // 0x0a and above, and a byte with its top bit set keeps it.
  const uint32_t x = word ^ 0x30303030u;
  const uint32_t notdigit = (((x & 0x7f7f7f7fu) + 0x06060606u) | x) & 0xf0f0f0f0u;
  const size_t count = notdigit == 0 ? 4 : static_cast<size_t>(__builtin_ctz(notdigit)) / 8;
  if (count == 0 || count == 4) return false;
  if (!IsBlank(static_cast<char>(word >> (8 * count)))) return false;
  static constexpr uint32_t kWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};
  const uint32_t* w = kWeights[count];
  const uint32_t number = (x & 0xf) * w[0] + (x >> 8 & 0xf) * w[1] + (x >> 16 & 0xf) * w[2];
  if (number > 255) return false;
  value = static_cast<uint8_t>(number);
  digits = count;
  return true;
}

}  // namespace

bool ParseRgb(std::string_view args, size_t nrlights, bool& sync, std::vector<uint8_t>& rgb,
              std::string& error) {
  const char* at = args.data();
  const char* const end = at + args.size();
  while (at != end && IsBlank(*at)) at++;
  const char* const flagword = at;
  while (at != end && !IsBlank(*at)) at++;
  int flag = 0;
  if (at == flagword || !ParseInt(std::string_view(flagword, at - flagword), 0, 1, flag)) {
    rgb.clear();
    error = "usage: rgb <sync 0 or 1> <r> <g> <b> ...";
    return false;
  }
  // The count decides first: a frame of the wrong size is refused as such, whatever its values;
  // of the right size, the first value that is not a byte is named.
  const size_t want = 3 * nrlights;
  rgb.resize(want);
  size_t count = 0;
  std::string_view bad;
  while (at != end) {
    if (IsBlank(*at)) {
      at++;
      continue;
    }
    // A value is decimal digits alone, 0 to 255, leading zeros allowed, as ParseInt(word, 0,
    // 255) reads a word: from_chars into a byte refuses a sign and reports what does not fit,
    // and stops where the digits end, which must be the end of the word.
    size_t length = 0;
    if (count < want && end - at >= 4 && ReadShortValue(at, rgb[count], length)) {
      at += length + 1;
      count++;
      continue;
    }
    const char* const word = at;
    uint8_t value = 0;
    const std::from_chars_result digits = std::from_chars(at, end, value);
    at = digits.ptr;
    const bool whole = digits.ec == std::errc() && (at == end || IsBlank(*at));
    while (at != end && !IsBlank(*at)) at++;
    if (count < want) {
      if (whole)
        rgb[count] = value;
      else if (bad.empty())
        bad = std::string_view(word, at - word);
    }
    count++;
  }
  if (count != want) {
    rgb.clear();
    error = "rgb needs " + std::to_string(nrlights) + " triples, got " + std::to_string(count) +
            " values";
    return false;
  }
  if (!bad.empty()) {
    rgb.clear();
    error = "rgb values are whole numbers 0 to 255, got " + Printable(bad);
    return false;
  }
  sync = flag == 1;
  return true;
}
