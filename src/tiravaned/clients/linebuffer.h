// Splits a byte stream into protocol lines of bounded length. Reads land in the buffer itself
// (Space, then Commit) and lines are handed out as views into it, so that a long line is copied
// once, from the socket, whatever its length.
#ifndef TIRAVANED_CLIENTS_LINEBUFFER_H
#define TIRAVANED_CLIENTS_LINEBUFFER_H

#include <cstddef>
#include <string_view>
#include <vector>

class CLineBuffer {
 public:
  // maxline: the longest line, its "\n" included.
  explicit CLineBuffer(size_t maxline) : m_maxline(maxline) {}

  // Room for size more bytes after those held; Commit then takes the count filled in.
  char* Space(size_t size);
  void Commit(size_t count) { m_end += count; }
  void Append(const char* data, size_t size);

  enum class Result { Line, NoLine, TooLong };
  // Line: the next line, without its "\n", is in line, valid until the next Space or Append.
  // TooLong: the stream is broken for good.
  Result Next(std::string_view& line);
  // Bytes of a line whose "\n" has not come yet are waiting.
  bool Partial() const { return m_end > m_start; }

 private:
  size_t m_maxline;
  std::vector<char> m_data;  // its size is the room; the bytes held are [m_start, m_end)
  size_t m_start = 0;        // where the next line begins
  size_t m_end = 0;
  size_t m_scanned = 0;  // bytes after m_start known to hold no "\n"
};

#endif
