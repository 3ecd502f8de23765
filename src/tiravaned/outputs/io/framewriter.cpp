/*
 * Keeps one frame and the count of its bytes already written, so that each WriteTo goes on where
 * the last one stopped. Start and Drop reset both together, which keeps m_written within the
 * frame.
 */
#include "outputs/io/framewriter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

void CFrameWriter::Start(std::vector<uint8_t> frame) {
  m_bytes = std::move(frame);
  m_written = 0;
}

void CFrameWriter::Drop() {
  m_bytes.clear();
  m_written = 0;
}

CFrameWriter::Result CFrameWriter::WriteTo(int fd, bool socket) {
  while (m_written < m_bytes.size()) {
    const uint8_t* from = m_bytes.data() + m_written;
    const size_t left = m_bytes.size() - m_written;
    ssize_t n = socket ? send(fd, from, left, MSG_NOSIGNAL) : write(fd, from, left);
    if (n > 0) {
      m_written += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // errno means nothing when n is 0, so that case is taken as a full stream too.
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return Result::Blocked;
    return Result::Failed;
  }
  Drop();
  return Result::Done;
}
