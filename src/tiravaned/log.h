// Log lines on standard error: "tiravaned: LEVEL: text". Logging never blocks the event loop:
// lines that the stream does not take at once wait in a bounded buffer (CLogStream) until the
// loop sees the stream writable; what does not fit is dropped, counted and reported in a line
// of its own ("N log lines dropped") once there is room again.
#ifndef TIRAVANED_LOG_H
#define TIRAVANED_LOG_H

#include <cstddef>
#include <cstdint>
#include <string>

enum class LogLevel { Error, Warning, Info, Debug };

// Lines above this level are dropped; Info unless set.
void SetLogLevel(LogLevel level);
bool LogEnabled(LogLevel level);
void Log(LogLevel level, const std::string& text);

// For the event loop: the descriptor to poll for POLLOUT while lines wait (-1 when none waits),
// and the call that writes what the stream takes once it is writable.
int LogPollFd();
void LogFlush();
// At exit: waits at most timeoutus for the waiting lines to go out.
void LogDrain(int64_t timeoutus);

// A stream of whole log lines to a descriptor that may stop taking them (a paused terminal, a
// pipe nobody reads). Terminals and pipes are written through a non-blocking description of
// their own, so that the shared one stays as it was; sockets are sent to without waiting.
class CLogStream {
 public:
  static constexpr size_t kCapacity = 64 * 1024;

  // fd stays open and owned by the caller.
  explicit CLogStream(int fd, size_t capacity = kCapacity);
  ~CLogStream();
  CLogStream(const CLogStream&) = delete;
  CLogStream& operator=(const CLogStream&) = delete;

  // line: complete, with its "\n".
  void Write(const std::string& line);
  // Writes what the stream takes now.
  void Flush();
  bool Pending() const { return !m_pending.empty(); }
  // What to poll for POLLOUT while lines wait, -1 when none does.
  int PollFd() const { return m_pending.empty() ? -1 : m_fd; }

 private:
  // True when text fits beside what waits.
  bool Fits(size_t size) const { return m_pending.size() + size <= m_capacity; }
  ssize_t WriteSome(const char* data, size_t size);

  int m_fd;
  int m_ownfd = -1;  // the non-blocking description opened for m_fd, if any
  bool m_socket = false;
  bool m_pollfirst = false;  // no non-blocking description: write only when poll says so
  size_t m_capacity;
  std::string m_pending;
  uint64_t m_dropped = 0;  // lines dropped since the last report
};

// "tiravaned: LEVEL: text\n".
std::string FormatLogLine(LogLevel level, const std::string& text);

#endif
