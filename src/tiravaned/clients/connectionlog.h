// CConnectionLog: keeps connection lines (connected, dropped, refused, dropped to make room for a
// newcomer) from flooding the log.
// Within each window of 10 seconds the first few are logged one by one; the rest are counted and
// told in one summary line when the window ends (CLogWindow). Time is passed in: the event loop
// calls Summary at NextDeadline().
#ifndef TIRAVANED_CLIENTS_CONNECTIONLOG_H
#define TIRAVANED_CLIENTS_CONNECTIONLOG_H

#include <cstdint>
#include <string>

#include "logwindow.h"

class CConnectionLog {
 public:
  static constexpr int kBurst = 10;  // lines per window logged one by one
  static constexpr int64_t kWindowUs = CLogWindow::kWindowUs;

  enum Event { kConnected, kDropped, kRefused, kNotAllowed, kMadeRoom, kEvents };

  // True when the event's line is to be logged now; false when it is only counted. nowus:
  // monotonic microseconds.
  bool Take(Event event, int64_t nowus);
  // When the summary of the counted lines is due; the largest int64_t while none is.
  int64_t NextDeadline() const { return m_window.NextDeadline(); }
  // At or after NextDeadline(): the summary line, and a fresh window; "" before it.
  std::string Summary(int64_t nowus);

 private:
  CLogWindow m_window{kBurst};
  uint64_t m_counted[kEvents] = {};
};

#endif
