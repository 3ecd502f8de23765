/*
 * Moves bytes between one socket and its two buffers; a socket with nothing to give or no room is
 * not an error.
 */
#include "clients/peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

CPeer::CPeer(int fd, int id, std::string address, size_t maxline, size_t readchunk,
             int64_t connectedus)
    : m_fd(fd),
      m_id(id),
      m_address(std::move(address)),
      m_connectedus(connectedus),
      m_lastrequestus(connectedus),
      m_readchunk(readchunk),
      m_input(maxline) {}

// The peer owns its descriptor, so destroying it ends the connection.
CPeer::~CPeer() { close(m_fd); }

CPeer::ReadResult CPeer::Read() {
  ssize_t n = recv(m_fd, m_input.Space(m_readchunk), m_readchunk, 0);
  if (n > 0) {
    m_input.Commit(static_cast<size_t>(n));
    return ReadResult::Data;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return ReadResult::Again;
  // Zero bytes is the other side's orderly end.
  return ReadResult::Closed;
}

bool CPeer::Flush() {
  while (!m_output.empty()) {
    // MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE.
    ssize_t n = send(m_fd, m_output.data(), m_output.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    m_output.erase(0, n);
  }
  return true;
}
