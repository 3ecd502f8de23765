// CLogWindow: keeps a kind of log line from flooding the log. Within each window of 10 seconds
// the first few lines are logged one by one; the rest are counted, to be told in one summary line
// when the window ends. Time is passed in: the owner calls Close at NextDeadline() and writes the
// summary of what it returns. The connection lines and the ignored MQTT commands use it.
#ifndef TIRAVANED_LOGWINDOW_H
#define TIRAVANED_LOGWINDOW_H

#include <cstdint>

class CLogWindow {
 public:
  static constexpr int64_t kWindowUs = 10000000;  // microseconds

  // burst: lines per window logged one by one.
  explicit CLogWindow(int burst) : m_burst(burst) {}

  // True when the line is to be logged now; false when it is only counted. nowus: monotonic
  // microseconds.
  bool Take(int64_t nowus);
  // When the summary of the counted lines is due; the largest int64_t while none is.
  int64_t NextDeadline() const;
  // At or after NextDeadline(): the number of lines counted, and a fresh window; 0 before it.
  uint64_t Close(int64_t nowus);

 private:
  int m_burst;
  int64_t m_windowstartus = 0;
  bool m_open = false;  // a window has started
  int m_logged = 0;     // lines logged in the window
  uint64_t m_counted = 0;
};

#endif
