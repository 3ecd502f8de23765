#include "log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "timeutils.h"

namespace {

LogLevel g_loglevel = LogLevel::Info;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "error";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Info:
      return "info";
    case LogLevel::Debug:
      return "debug";
  }
  return "";
}

std::string DroppedLine(uint64_t dropped) {
  return FormatLogLine(LogLevel::Warning, std::to_string(dropped) + " log lines dropped");
}

CLogStream& Stderr() {
  static CLogStream stream(STDERR_FILENO);
  return stream;
}

// The daemon has threads besides the event loop (name lookups, the web view): one writer at a
// time.
std::mutex g_logmutex;

}  // namespace

std::string FormatLogLine(LogLevel level, const std::string& text) {
  return std::string("tiravaned: ") + LevelName(level) + ": " + text + "\n";
}

CLogStream::CLogStream(int fd, size_t capacity) : m_fd(fd), m_capacity(capacity) {
  struct stat st = {};
  if (fstat(fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    m_socket = true;
  } else if (S_ISFIFO(st.st_mode) || isatty(fd)) {
    // Setting O_NONBLOCK on the descriptor itself would change it for every process sharing it
    // (the shell's terminal among them); a fresh open of the same pipe or terminal does not.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    m_ownfd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_ownfd >= 0)
      m_fd = m_ownfd;
    else
      m_pollfirst = true;
  }
  // Files and other devices take what is written without waiting for a reader.
}

CLogStream::~CLogStream() {
  if (m_ownfd >= 0) close(m_ownfd);
}

void CLogStream::Write(const std::string& line) {
  Flush();
  if (m_dropped > 0) {
    // Nothing more goes in until the report of the loss fits before it.
    const std::string report = DroppedLine(m_dropped);
    if (!Fits(report.size() + line.size())) {
      m_dropped++;
      return;
    }
    m_pending += report;
    m_dropped = 0;
  } else if (!Fits(line.size())) {
    m_dropped++;
    return;
  }
  m_pending += line;
  Flush();
}

ssize_t CLogStream::WriteSome(const char* data, size_t size) {
  if (m_socket) return send(m_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (m_pollfirst) {
    // A pipe that polls writable takes PIPE_BUF bytes without blocking.
    pollfd p = {m_fd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) {
      errno = EAGAIN;
      return -1;
    }
    size = std::min<size_t>(size, PIPE_BUF);
  }
  return write(m_fd, data, size);
}

void CLogStream::Flush() {
  size_t done = 0;
  while (done < m_pending.size()) {
    const ssize_t n = WriteSome(m_pending.data() + done, m_pending.size() - done);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A stream that is gone takes nothing more.
    done = m_pending.size();
    m_dropped = 0;
  }
  m_pending.erase(0, done);
  if (m_pending.empty() && m_dropped > 0) {
    m_pending = DroppedLine(m_dropped);
    m_dropped = 0;
    Flush();
  }
}

void SetLogLevel(LogLevel level) { g_loglevel = level; }

bool LogEnabled(LogLevel level) { return level <= g_loglevel; }

void Log(LogLevel level, const std::string& text) {
  if (!LogEnabled(level)) return;
  const std::string line = FormatLogLine(level, text);
  std::lock_guard<std::mutex> lock(g_logmutex);
  Stderr().Write(line);
}

int LogPollFd() {
  std::lock_guard<std::mutex> lock(g_logmutex);
  return Stderr().PollFd();
}

void LogFlush() {
  std::lock_guard<std::mutex> lock(g_logmutex);
  Stderr().Flush();
}

void LogDrain(int64_t timeoutus) {
  const int64_t end = GetTimeUs() + timeoutus;
  for (int64_t now = GetTimeUs(); now < end; now = GetTimeUs()) {
    const int fd = LogPollFd();
    if (fd < 0) return;
    pollfd p = {fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>((end - now + 999) / 1000));
    LogFlush();
  }
}
