/*
 * Works out how far to shift each colour mask and the largest value it can hold, the two numbers
 * Split scales by; SplitRow then runs over a whole row.
 */
#include "pixelsplitter.h"

CPixelSplitter::CPixelSplitter() : m_usual(true), m_mask{}, m_shift{}, m_max{} {}

void CPixelSplitter::SetMasks(unsigned long red, unsigned long green, unsigned long blue) {
  m_usual = true;
  if (red == 0 || green == 0 || blue == 0) return;
  if (red == 0xff0000 && green == 0xff00 && blue == 0xff) return;
  m_usual = false;
  const unsigned long masks[3] = {red, green, blue};
  for (int i = 0; i < 3; i++) {
    m_mask[i] = masks[i];
    // This count ends only because empty masks returned above; the 565 red mask 0xf800 gives shift
    // 11 and maximum 31.
    m_shift[i] = 0;
    while (((masks[i] >> m_shift[i]) & 1) == 0) m_shift[i]++;
    m_max[i] = masks[i] >> m_shift[i];
  }
}

void CPixelSplitter::SplitRow(const unsigned long* pixels, int count, int* rgb) const {
  if (!m_usual) {
    for (int i = 0; i < count; i++) Split(pixels[i], rgb + 3 * i);
    return;
  }
  // The usual layout in a loop of its own, which the compiler can widen to several pixels.
  for (int i = 0; i < count; i++) {
    rgb[3 * i] = (pixels[i] >> 16) & 0xff;
    rgb[3 * i + 1] = (pixels[i] >> 8) & 0xff;
    rgb[3 * i + 2] = pixels[i] & 0xff;
  }
}
