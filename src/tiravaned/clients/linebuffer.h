// Splits a byte stream into protocol lines of bounded length.
#ifndef TIRAVANED_CLIENTS_LINEBUFFER_H
#define TIRAVANED_CLIENTS_LINEBUFFER_H

#include <cstddef>
#include <string>

class CLineBuffer {
 public:
  // maxline: the longest line, its "\n" included.
  explicit CLineBuffer(size_t maxline) : m_maxline(maxline) {}

  void Append(const char* data, size_t size) { m_data.append(data, size); }

  enum class Result { Line, NoLine, TooLong };
  // Line: the next line, without its "\n", is in line. TooLong: the stream is broken for good.
  Result Next(std::string& line);
  // Bytes of a line whose "\n" has not come yet are waiting.
  bool Partial() const { return m_data.size() > m_start; }

 private:
  size_t m_maxline;
  std::string m_data;
  size_t m_start = 0;    // where the next line begins
  size_t m_scanned = 0;  // bytes after m_start known to hold no "\n"
};

#endif
