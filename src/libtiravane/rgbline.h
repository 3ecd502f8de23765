// CRgbLine: the `rgb <sync> r g b ...\n` request of one frame, formatted into a buffer sized
// once per light count, so that a frame costs no allocation.
#ifndef LIBTIRAVANE_RGBLINE_H
#define LIBTIRAVANE_RGBLINE_H

#include <cstddef>
#include <vector>

class CRgbLine {
 public:
  // Sizes the buffer for lights triples.
  void Reserve(int lights);
  // Starts a line; sync is 0 or 1.
  void Begin(bool sync);
  // Appends one triple of bytes 0 to 255.
  void Add(int r, int g, int b) {
    Append(r);
    Append(g);
    Append(b);
  }
  // Ends the line with its newline.
  void End() { *m_end++ = '\n'; }

  const char* Data() const { return m_buffer.data(); }
  size_t Size() const { return static_cast<size_t>(m_end - m_buffer.data()); }

 private:
  void Append(int v) {
    *m_end++ = ' ';
    if (v >= 100) {
      *m_end++ = static_cast<char>('0' + v / 100);
      *m_end++ = static_cast<char>('0' + v / 10 % 10);
    } else if (v >= 10) {
      *m_end++ = static_cast<char>('0' + v / 10);
    }
    *m_end++ = static_cast<char>('0' + v % 10);
  }

  std::vector<char> m_buffer;
  char* m_end = nullptr;
};

#endif
