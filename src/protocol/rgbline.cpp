#include "rgbline.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numbers.h"
#include "protocol.h"
#include "replies.h"
#include "rgbscan.h"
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

#if defined(__SSE2__)
struct SSse2 {
  using V = __m128i;
  static V Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static V Zero() { return _mm_setzero_si128(); }
  static V Set8(char c) { return _mm_set1_epi8(c); }
  static V Set16(short s) { return _mm_set1_epi16(s); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
  static V Eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
  static V SubsU8(V a, V b) { return _mm_subs_epu8(a, b); }
  static V UnpackLo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V Gt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V Packs16(V a, V b) { return _mm_packs_epi16(a, b); }
  static V PackUs16(V a, V b) { return _mm_packus_epi16(a, b); }
  static uint32_t MoveMask8(V v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
};
#endif

// Where the words in eight bytes end, by the bits of the bytes that end one: how many end there,
// and the first four ends. Eight bytes end at most four words; the ends missing are 7 (any byte
// of the eight would do: what is stored for them, a later value overwrites).
struct SEnds {
  uint8_t count;
  uint8_t at[4];
};

constexpr std::array<SEnds, 256> EndsTable() {
  std::array<SEnds, 256> table{};
  for (unsigned bits = 0; bits < 256; bits++) {
    SEnds ends{0, {7, 7, 7, 7}};
    for (uint8_t bit = 0; bit < 8; bit++)
      if ((bits & 1u << bit) != 0 && ends.count < 4) ends.at[ends.count++] = bit;
    table[bits] = ends;
  }
  return table;
}

constexpr std::array<SEnds, 256> kEnds = EndsTable();

#if defined(__SSE2__)
// The reader of 16-byte blocks. Four values are stored per eight bytes, where its ends are,
// without a branch on how many there are (that would be mispredicted at almost every block).
int ReadRgbBlockSse2(const char* at, uint8_t* out, uint32_t& ends) {
  const SRgbBlock<SSse2> block = ScanRgbBlock<SSse2>(at);
  ends = block.ends;
  if (!block.usual) return -1;
  alignas(16) uint8_t values[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(values), block.values);
  uint8_t* const start = out;
#pragma GCC unroll 2
  for (size_t eight = 0; eight < 16; eight += 8) {
    const SEnds& at8 = kEnds[(ends >> eight) & 0xff];
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; k++) out[k] = values[eight + at8.at[k]];
    out += at8.count;
  }
  return static_cast<int>(out - start);
}
#endif

// The values of an rgb line after its flag, counted, the first want of them stored, the first
// of those that is not a byte kept. Words are read one by one (Word), or where the line goes on
// long enough and nothing is wrong so far, a block of bytes at a time (Block).
struct CValues {
  CValues(const char* text, const char* from, const char* to, uint8_t* values, size_t wanted)
      : begin(text), at(from), end(to), rgb(values), want(wanted) {}

  const char* begin;  // of the text: the blocks look back three bytes from where they start
  const char* at;
  const char* end;
  uint8_t* rgb;
  size_t want;
  size_t count = 0;
  std::string_view bad;

  // Blocks of kBytes bytes, each read by Read; without them (kBytes 0), words alone.
  template <size_t kBytes, RgbBlockReader Read>
  void ReadAll() {
    // A block of kBytes bytes ends at most half as many words.
    constexpr size_t kMostPerBlock = kBytes / 2;
    while (at != end) {
      if constexpr (kBytes > 0) {
        if (bad.empty() && count + kMostPerBlock <= want && at - begin >= 3 &&
            static_cast<size_t>(end - at) > kBytes) {
          Block<kBytes, Read>();
          continue;
        }
        // A block may have ended inside a word: the word is read whole, from its start.
        while (at != begin && at != end && !IsBlank(at[-1]) && !IsBlank(*at)) at--;
      }
      Word();
    }
  }

  // One word from at on (blanks before it skipped), at moved past it.
  void Word() {
    if (IsBlank(*at)) {
      at++;
      return;
    }
    // A value is decimal digits alone, 0 to 255, leading zeros allowed, as ParseInt(word, 0,
    // 255) reads a word: from_chars into a byte refuses a sign and reports what does not fit,
    // and stops where the digits end, which must be the end of the word.
    size_t length = 0;
    if (count < want && end - at >= 4 && ReadShortValue(at, rgb[count], length)) {
      at += length + 1;
      count++;
      return;
    }
    const char* const word = at;
    uint8_t value = 0;
    const std::from_chars_result digits = std::from_chars(at, end, value);
    at = digits.ptr;
    const bool whole = digits.ec == std::errc() && (at == end || IsBlank(*at));
    while (at != end && !IsBlank(*at)) at++;
    Take(word, at, whole, value);
  }

  void Take(const char* word, const char* wordend, bool whole, uint8_t value) {
    if (count < want) {
      if (whole)
        rgb[count] = value;
      else if (bad.empty())
        bad = std::string_view(word, wordend - word);
    }
    count++;
  }

  // The words that end in the kBytes bytes from at on. A usual block is read by Read; any other
  // (a byte that is neither blank nor digit, a word of four characters or more, a value above
  // 255) reads its words one by one, found by their ends.
  template <size_t kBytes, RgbBlockReader Read>
  void Block() {
    uint32_t ends = 0;
    const int stored = Read(at, rgb + count, ends);
    at += kBytes;
    if (stored >= 0) {
      count += static_cast<size_t>(stored);
      return;
    }
    for (; ends != 0; ends &= ends - 1) {
      const char* wordend = at - kBytes + __builtin_ctz(ends) + 1;
      const char* word = wordend - 1;
      while (word != begin && !IsBlank(word[-1])) word--;
      uint8_t value = 0;
      const std::from_chars_result result = std::from_chars(word, wordend, value);
      Take(word, wordend, result.ec == std::errc() && result.ptr == wordend, value);
    }
  }
};

}  // namespace

std::vector<RgbScan> RgbScans() {
  std::vector<RgbScan> scans = {RgbScan::Words};
#if defined(__SSE2__)
  scans.push_back(RgbScan::Blocks16);
#endif
#if defined(TIRAVANE_RGBSCAN_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) scans.push_back(RgbScan::Blocks32);
#endif
  return scans;
}

bool ParseRgb(std::string_view args, size_t nrlights, bool& sync, std::vector<uint8_t>& rgb,
              std::string& error) {
  static const RgbScan fastest = RgbScans().back();
  return ParseRgb(fastest, args, nrlights, sync, rgb, error);
}

bool ParseRgb(RgbScan scan, std::string_view args, size_t nrlights, bool& sync,
              std::vector<uint8_t>& rgb, std::string& error) {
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
  CValues values{args.data(), at, end, rgb.data(), want};
  switch (scan) {
#if defined(__SSE2__)
    case RgbScan::Blocks16:
      values.ReadAll<16, ReadRgbBlockSse2>();
      break;
#endif
#if defined(TIRAVANE_RGBSCAN_AVX2)
    case RgbScan::Blocks32:
      values.ReadAll<32, ReadRgbBlockAvx2>();
      break;
#endif
    default:
      values.ReadAll<0, nullptr>();
  }
  const size_t count = values.count;
  const std::string_view bad = values.bad;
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
