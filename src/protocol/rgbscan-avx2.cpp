// The reader of 32-byte blocks, with AVX2. This file alone is compiled for AVX2, and is called
// only on a processor that has it; so it holds nothing that another file could share with it (an
// inline function or template of a header, which the linker might take from here for all).
#include <immintrin.h>

#include <cstring>

#include "rgbscan.h"

namespace {

struct SAvx2 {
  using V = __m256i;
  static V Load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static V Zero() { return _mm256_setzero_si256(); }
  static V Set8(char c) { return _mm256_set1_epi8(c); }
  static V Set16(short s) { return _mm256_set1_epi16(s); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V Eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V SubsU8(V a, V b) { return _mm256_subs_epu8(a, b); }
  // Unpacking and packing work within each 16-byte half, so packing what was unpacked puts the
  // bytes back in their order.
  static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V Gt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  static V Packs16(V a, V b) { return _mm256_packs_epi16(a, b); }
  static V PackUs16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static uint32_t MoveMask8(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
};

// For the bits of eight bytes that end words, the positions of the first four as the bytes of a
// shuffle control, and how many there are. Eight bytes end at most four words; the positions
// missing are 7 (any of the eight would do: what is stored for them, a later value overwrites).
struct SCompact {
  uint32_t control;
  uint32_t count;
};

struct SCompactTable {
  SCompact entry[256];
};

constexpr SCompactTable CompactTable() {
  SCompactTable table{};
  for (unsigned bits = 0; bits < 256; bits++) {
    uint32_t positions[4] = {7, 7, 7, 7};
    uint32_t count = 0;
    for (uint32_t bit = 0; bit < 8; bit++)
      if ((bits & 1u << bit) != 0 && count < 4) positions[count++] = bit;
    table.entry[bits] = {positions[0] | positions[1] << 8 | positions[2] << 16 | positions[3] << 24,
                         count};
  }
  return table;
}

constexpr SCompactTable kCompact = CompactTable();

}  // namespace

int ReadRgbBlockAvx2(const char* at, uint8_t* out, uint32_t& ends) {
  const SRgbBlock<SAvx2> block = ScanRgbBlock<SAvx2>(at);
  ends = block.ends;
  if (!block.usual) return -1;
  // Each half's values are moved to the front of its two eights by one shuffle, and each eight's
  // four first stored at once.
  const __m128i halves[2] = {_mm256_castsi256_si128(block.values),
                             _mm256_extracti128_si256(block.values, 1)};
  uint8_t* const start = out;
  for (int half = 0; half < 2; half++) {
    const SCompact& first = kCompact.entry[(ends >> (16 * half)) & 0xff];
    const SCompact& second = kCompact.entry[(ends >> (16 * half + 8)) & 0xff];
    const __m128i control = _mm_set_epi32(0, static_cast<int>(second.control + 0x08080808u), 0,
                                          static_cast<int>(first.control));
    const __m128i moved = _mm_shuffle_epi8(halves[half], control);
    const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(moved));
    const uint32_t high = static_cast<uint32_t>(_mm_extract_epi32(moved, 2));
    std::memcpy(out, &low, 4);
    out += first.count;
    std::memcpy(out, &high, 4);
    out += second.count;
  }
  return static_cast<int>(out - start);
}
