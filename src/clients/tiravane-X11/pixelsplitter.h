// CPixelSplitter: turns pixel values into the 8-bit red, green and blue handed to the library.
#ifndef TIRAVANE_PIXELSPLITTER_H
#define TIRAVANE_PIXELSPLITTER_H

// Splits pixel values into 8-bit red, green and blue by a visual's channel masks. For the usual
// TrueColor layout (red 0xff0000, green 0xff00, blue 0xff) it takes bits 16-23, 8-15 and 0-7 and
// ignores any higher byte; other layouts (16-bit 565, 30-bit 10-10-10) are scaled to 0-255.
class CPixelSplitter {
 public:
  // The usual 24/32-bit layout.
  CPixelSplitter();
  // Masks of a visual; when one of them is empty (no TrueColor visual) the usual layout is kept.
  void SetMasks(unsigned long red, unsigned long green, unsigned long blue);

  void Split(unsigned long pixel, int* rgb) const {
    if (m_usual) {
      rgb[0] = (pixel >> 16) & 0xff;
      rgb[1] = (pixel >> 8) & 0xff;
      rgb[2] = pixel & 0xff;
      return;
    }
    for (int i = 0; i < 3; i++) {
      unsigned long value = (pixel & m_mask[i]) >> m_shift[i];
      rgb[i] = static_cast<int>((value * 255 + m_max[i] / 2) / m_max[i]);
    }
  }
  // True for the usual layout, which takes bits 16-23, 8-15 and 0-7 as they are.
  bool Usual() const { return m_usual; }
  // Splits count pixels into count triples at rgb, as Split does one by one.
  void SplitRow(const unsigned long* pixels, int count, int* rgb) const;

 private:
  bool m_usual;
  unsigned long m_mask[3];
  int m_shift[3];
  unsigned long m_max[3];  // largest channel value: the mask shifted down
};

#endif
