// The vector step of reading an rgb line: the values of the words that end in one block of its
// bytes, worked out for all of its bytes at once, which each instruction set's block reader then
// stores in order. The scan is written once for any width: Ops are the vector operations of one
// instruction set, on vectors of 16 or 32 bytes. The file of each instruction set includes this
// header and instantiates ScanRgbBlock with its own Ops, compiled for that set.
#ifndef PROTOCOL_RGBSCAN_H
#define PROTOCOL_RGBSCAN_H

#include <cstdint>

// What a block of bytes holds, in the vectors of Ops.
template <class Ops>
struct SRgbBlock {
  // At the last byte of each word, its value (when usual).
  typename Ops::V values;
  // Bit i: a word ends at byte i (a byte that is not blank, before one that is).
  uint32_t ends;
  // The block holds only blanks and digits, and each word that ends in it is a number of one to
  // three digits of at most 255.
  bool usual;
};

// Scans the bytes of one vector from at on, reading the three before them and the one after.
// Each byte's value as the last digit of a word is worked out from the bytes before it (a word
// of up to three digits), in sixteen-bit lanes.
template <class Ops>
SRgbBlock<Ops> ScanRgbBlock(const char* at) {
  using V = typename Ops::V;
  const V zero = Ops::Zero();
  const V all = Ops::Set8(-1);
  auto blank = [](V v) {
    return Ops::Or(Ops::Eq8(v, Ops::Set8(' ')), Ops::Eq8(v, Ops::Set8('\t')));
  };
  // value: each byte less '0'; the result: where that is 0 to 9, a digit.
  auto digit = [&](V v, V& value) {
    value = Ops::Sub8(v, Ops::Set8('0'));
    return Ops::Eq8(Ops::SubsU8(value, Ops::Set8(9)), zero);
  };
  V d0, d1, d2;
  const V here = Ops::Load(at);
  const V before1 = Ops::Load(at - 1);
  const V before2 = Ops::Load(at - 2);
  const V isdigit0 = digit(here, d0);
  const V isdigit1 = digit(before1, d1);
  const V isdigit2 = digit(before2, d2);
  const V inword1 = Ops::AndNot(blank(before1), all);
  const V inword2 = Ops::AndNot(blank(before2), inword1);
  const V inword3 = Ops::AndNot(blank(Ops::Load(at - 3)), inword2);
  const V ends = Ops::AndNot(blank(here), blank(Ops::Load(at + 1)));
  // Anything that is not a short number at an end, or a byte that is neither blank nor digit.
  V wrong = Ops::AndNot(Ops::Or(blank(here), isdigit0), all);
  const V longorodd = Ops::Or(Ops::AndNot(isdigit1, inword1),
                              Ops::Or(Ops::AndNot(isdigit2, inword2), inword3));
  wrong = Ops::Or(wrong, Ops::And(ends, longorodd));
  // d0 + 10 d1 + 100 d2, each digit counted only while it is in the word.
  const V tens = Ops::And(d1, inword1);
  const V hundreds = Ops::And(d2, inword2);
  auto lanes = [&](V (*widen)(V, V)) {
    return Ops::Add16(Ops::Add16(widen(d0, zero), Ops::Mul16(widen(tens, zero), Ops::Set16(10))),
                      Ops::Mul16(widen(hundreds, zero), Ops::Set16(100)));
  };
  const V low = lanes(Ops::UnpackLo8);
  const V high = lanes(Ops::UnpackHi8);
  const V over = Ops::Packs16(Ops::Gt16(low, Ops::Set16(255)), Ops::Gt16(high, Ops::Set16(255)));
  wrong = Ops::Or(wrong, Ops::And(ends, over));
  return {Ops::PackUs16(low, high), Ops::MoveMask8(ends), Ops::MoveMask8(wrong) == 0};
}

// A block reader: for the block of its size at at, the bits of the bytes that end words
// (SRgbBlock::ends) into ends; and when the block is usual, the values of those words stored in
// order at out, which has room for one value per two bytes of the block, and their count
// returned. For any other block, -1.
using RgbBlockReader = int (*)(const char* at, uint8_t* out, uint32_t& ends);

// The reader of 32 bytes: only on a processor with AVX2, in builds for x86-64 (which define
// TIRAVANE_RGBSCAN_AVX2).
int ReadRgbBlockAvx2(const char* at, uint8_t* out, uint32_t& ends);

#endif
