/*
 * Talks to the daemon over a blocking TCP connection on loopback, one text line at a time.
 * Received bytes gather in m_input, from which ReadLine cuts lines; WaitClosed adds to the same
 * buffer, so replies that came before a close can still be read. A failed connection leaves m_fd
 * at -1, and sending, reading and waiting then return false at once.
 */
#include "lineclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// Never negative, because poll takes a negative timeout as no limit at all.
int RemainingMs(std::chrono::steady_clock::time_point end) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

CLineClient::CLineClient(int port, const char* from) {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source = {};
  source.sin_family = AF_INET;
  // The source port stays 0, so the system picks a free one and many clients can share an address.
  if (from && (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
               bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0)) {
    close(m_fd);
    m_fd = -1;
    return;
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(m_fd);
    m_fd = -1;
  }
}

CLineClient::~CLineClient() {
  if (m_fd >= 0) close(m_fd);
}

bool CLineClient::Send(const std::string& text) {
  size_t done = 0;
  while (m_fd >= 0 && done < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test process.
    ssize_t n = send(m_fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return m_fd >= 0;
}

// The timeout covers the whole line, not each piece of it. What follows the newline stays buffered
// for the next call.
bool CLineClient::ReadLine(std::string& line, int timeoutms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  while (m_fd >= 0) {
    size_t newline = m_input.find('\n');
    if (newline != std::string::npos) {
      line = m_input.substr(0, newline);
      m_input.erase(0, newline + 1);
      return true;
    }
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(end)) <= 0) return false;
    char buffer[65536];
    ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    m_input.append(buffer, n);
  }
  return false;
}

// Returns the oldest unread line, so earlier replies must have been read first. An empty string
// means failure.
std::string CLineClient::Ask(const std::string& request) {
  std::string line;
  if (!Send(request + "\n") || !ReadLine(line)) return "";
  return line;
}

bool CLineClient::WaitClosed(int timeoutms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  while (m_fd >= 0) {
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(end)) <= 0) return false;
    char buffer[65536];
    ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
    // Data still queued comes before the end of the stream, so it is drained first; a reset counts
    // as closed too.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    if (n > 0) m_input.append(buffer, n);
  }
  return false;
}
