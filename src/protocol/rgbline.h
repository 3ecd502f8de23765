// The `rgb <sync> r g b ...` request of one frame: CRgbLine writes it into a buffer sized once per
// light count, so that a frame costs no allocation; ParseRgb reads it back.
#ifndef PROTOCOL_RGBLINE_H
#define PROTOCOL_RGBLINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// Reads the arguments of an rgb line, the text after its first word "rgb": the sync flag and
// nrlights triples into rgb, in one pass over the text, and without allocating once rgb has held a
// frame of this size. Words fall apart as SplitWords splits them, and each value is a whole number
// 0 to 255 as ParseInt reads one. False, with the reason for the "error" reply in error and rgb
// empty, when malformed.
bool ParseRgb(std::string_view args, size_t nrlights, bool& sync, std::vector<uint8_t>& rgb,
              std::string& error);

// How ParseRgb reads the values: word by word, or where the processor can, 16 or 32 bytes at a
// time while they are the usual short numbers. Every way reads every line alike; ParseRgb takes
// the fastest, and tests take each.
enum class RgbScan { Words, Blocks16, Blocks32 };
// The ways this build can take on this processor, the fastest last.
std::vector<RgbScan> RgbScans();
// ParseRgb by the given way, one of RgbScans (any other reads word by word).
bool ParseRgb(RgbScan scan, std::string_view args, size_t nrlights, bool& sync,
              std::vector<uint8_t>& rgb, std::string& error);

#endif
