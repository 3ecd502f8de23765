// CFrameWriter: the bytes of one frame on their way over a non-blocking stream (the OPC output's
// TCP socket, the Adalight output's serial port), written in as many pieces as the stream takes
// whenever the event loop finds room.
#ifndef TIRAVANED_OUTPUTS_IO_FRAMEWRITER_H
#define TIRAVANED_OUTPUTS_IO_FRAMEWRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

class CFrameWriter {
 public:
  enum class Result { Done, Blocked, Failed };

  // True while a frame is on its way.
  bool Busy() const { return !m_bytes.empty(); }
  // Puts frame on its way, in place of any frame not yet written whole.
  void Start(std::vector<uint8_t> frame);
  // Forgets the frame on its way: one cut off by a lost stream is not resumed.
  void Drop();
  // Writes what is left to fd, with send() without SIGPIPE when socket, else write(). Done: the
  // frame is out and the writer free; Blocked: the stream takes no more for now; Failed: errno
  // says why, and the frame stays until Drop().
  Result WriteTo(int fd, bool socket);

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_written = 0;
};

#endif
