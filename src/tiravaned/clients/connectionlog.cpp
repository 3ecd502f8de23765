/*
 * Asks the shared window whether a line may be logged, and counts by event those held back until
 * Summary tells them.
 */
#include "clients/connectionlog.h"

bool CConnectionLog::Take(Event event, int64_t nowus) {
  if (m_window.Take(nowus)) return true;
  m_counted[event]++;
  return false;
}

std::string CConnectionLog::Summary(int64_t nowus) {
  const uint64_t total = m_window.Close(nowus);
  if (total == 0) return "";
  static const char* const kNames[kEvents] = {"connected", "dropped", "refused", "not allowed",
                                              "made room"};
  std::string text = std::to_string(total) + " more connection lines in 10 s:";
  const char* separator = " ";
  // Reads like "3 more connection lines in 10 s: 2 connected, 1 dropped"; each count is zeroed
  // once told.
  for (int e = 0; e < kEvents; e++) {
    if (m_counted[e] == 0) continue;
    text += separator + std::to_string(m_counted[e]) + " " + kNames[e];
    separator = ", ";
    m_counted[e] = 0;
  }
  return text;
}
