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
// Where the words in eight bytes end, by the bits of the bytes that end one: how many end there,
// and the first four ends, those missing 8 (the byte after the eight).
struct SEnds {
  uint8_t count;
  uint8_t at[4];
};

constexpr std::array<SEnds, 256> EndsTable() {
  std::array<SEnds, 256> table{};
  for (unsigned bits = 0; bits < 256; bits++) {
    SEnds ends{0, {8, 8, 8, 8}};
    for (uint8_t bit = 0; bit < 8; bit++)
      if ((bits & 1u << bit) != 0 && ends.count < 4) ends.at[ends.count++] = bit;
    table[bits] = ends;
  }
  return table;
}

constexpr std::array<SEnds, 256> kEnds = EndsTable();
#endif

// The values of an rgb line after its flag, counted, the first want of them stored, the first
// of those that is not a byte kept. Words are read one by one (Word), or where the line goes on
// long enough and nothing is wrong so far, sixteen bytes at a time (Block).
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

  void ReadAll() {
    while (at != end) {
#if defined(__SSE2__)
      if (bad.empty() && count + kMostPerBlock <= want && at - begin >= 3 && end - at > 16) {
        Block();
        continue;
      }
      // A block may have ended inside a word: the word is read whole, from its start.
      while (at != begin && at != end && !IsBlank(at[-1]) && !IsBlank(*at)) at--;
#endif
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

#if defined(__SSE2__)
  // A block of sixteen bytes ends at most eight words.
  static constexpr size_t kMostPerBlock = 8;

  // The words that end in the sixteen bytes from at on. Each byte's value as the last digit of a
  // word is worked out for all sixteen at once from the bytes before it (a word of up to three
  // digits), then those at the ends of words are stored in order. A block with anything else (a
  // byte that is neither blank nor digit, a word of four characters or more, a value above 255)
  // reads its words one by one instead, found by their ends.
  void Block() {
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto blank = [](__m128i v) {
      return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                          _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    };
    // value: each byte less '0'; the mask: where that is 0 to 9, a digit.
    auto digit = [&](__m128i v, __m128i& value) {
      value = _mm_sub_epi8(v, _mm_set1_epi8('0'));
      return _mm_cmpeq_epi8(_mm_subs_epu8(value, _mm_set1_epi8(9)), zero);
    };
    __m128i d0, d1, d2;
    const __m128i here = load(at);
    const __m128i isdigit0 = digit(here, d0);
    const __m128i isdigit1 = digit(load(at - 1), d1);
    const __m128i isdigit2 = digit(load(at - 2), d2);
    const __m128i inword1 = _mm_andnot_si128(blank(load(at - 1)), _mm_set1_epi8(-1));
    const __m128i inword2 = _mm_andnot_si128(blank(load(at - 2)), inword1);
    const __m128i inword3 = _mm_andnot_si128(blank(load(at - 3)), inword2);
    const __m128i ends = _mm_andnot_si128(blank(here), blank(load(at + 1)));
    // Anything that is not a short number at an end, or a byte that is neither blank nor digit.
    __m128i wrong = _mm_andnot_si128(_mm_or_si128(blank(here), isdigit0), _mm_set1_epi8(-1));
    const __m128i longorodd =
        _mm_or_si128(_mm_andnot_si128(isdigit1, inword1),
                     _mm_or_si128(_mm_andnot_si128(isdigit2, inword2), inword3));
    wrong = _mm_or_si128(wrong, _mm_and_si128(ends, longorodd));
    // The value at each byte as a word's last digit, in sixteen-bit lanes: d0 + 10 d1 + 100 d2,
    // each digit counted only while it is in the word.
    const __m128i tens = _mm_and_si128(d1, inword1);
    const __m128i hundreds = _mm_and_si128(d2, inword2);
    auto lanes = [&](__m128i ones, __m128i t, __m128i h, bool high) {
      auto widen = [&](__m128i v) {
        return high ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
      };
      return _mm_add_epi16(
          _mm_add_epi16(widen(ones), _mm_mullo_epi16(widen(t), _mm_set1_epi16(10))),
          _mm_mullo_epi16(widen(h), _mm_set1_epi16(100)));
    };
    const __m128i low = lanes(d0, tens, hundreds, false);
    const __m128i high = lanes(d0, tens, hundreds, true);
    const __m128i over = _mm_packs_epi16(_mm_cmpgt_epi16(low, _mm_set1_epi16(255)),
                                         _mm_cmpgt_epi16(high, _mm_set1_epi16(255)));
    wrong = _mm_or_si128(wrong, _mm_and_si128(ends, over));
    unsigned endbits = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (_mm_movemask_epi8(wrong) != 0) {
      // One by one, each word found from its end back to its start.
      for (; endbits != 0; endbits &= endbits - 1) {
        const char* wordend = at + __builtin_ctz(endbits) + 1;
        const char* word = wordend - 1;
        while (word != begin && !IsBlank(word[-1])) word--;
        uint8_t value = 0;
        const std::from_chars_result result = std::from_chars(word, wordend, value);
        Take(word, wordend, result.ec == std::errc() && result.ptr == wordend, value);
      }
      at += 16;
      return;
    }
    alignas(16) uint8_t bytes[32] = {};
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(low, high));
    // Each half of the block ends at most four words: four values stored per half, where its
    // ends are, without a branch on how many there are (that would be mispredicted at almost
    // every block). A store past the half's ends writes a byte that a later value overwrites.
    // The stores go through a local pointer, since a byte store may alias any object: through
    // the members, each would make the compiler load them again. Unrolled, they are eight plain
    // moves.
    const SEnds& lowends = kEnds[endbits & 0xff];
    const SEnds& highends = kEnds[endbits >> 8];
    uint8_t* out = rgb + count;
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; k++) out[k] = bytes[lowends.at[k]];
    out += lowends.count;
#pragma GCC unroll 4
    for (size_t k = 0; k < 4; k++) out[k] = bytes[8 + highends.at[k]];
    count += lowends.count + highends.count;
    at += 16;
  }
#endif
};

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
  CValues values{args.data(), at, end, rgb.data(), want};
  values.ReadAll();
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
