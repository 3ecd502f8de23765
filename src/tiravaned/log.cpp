#include "log.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace

void SetLogLevel(LogLevel level) { g_loglevel = level; }

bool LogEnabled(LogLevel level) { return level <= g_loglevel; }

void Log(LogLevel level, const std::string& text) {
  if (!LogEnabled(level)) return;
  std::string line = std::string("tiravaned: ") + LevelName(level) + ": " + text + "\n";
  // One write per line keeps lines whole beside the terminal view on the same tty.
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
}
