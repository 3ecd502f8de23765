// CViewEncoding: the newest snapshot's JSON, made once and shared by every reader, so that twenty
// browsers polling /api/state or following /events cost one encoding per snapshot, not one per
// request. The text is kept framed as a server-sent event ("data: JSON\n\n"); /api/state serves
// the JSON inside it.
#ifndef TIRAVANED_WEB_VIEWENCODING_H
#define TIRAVANED_WEB_VIEWENCODING_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "snapshot.h"

class CViewEncoding {
 public:
  // Where the JSON sits in the event text: after "data: ", before the closing "\n\n".
  static constexpr size_t kJsonAt = 6;
  static constexpr size_t kFraming = 8;

  // The event of snapshot: made on the first call for it, the same text for every later one.
  std::shared_ptr<const std::string> Event(const std::shared_ptr<const SWebSnapshot>& snapshot);

 private:
  std::mutex m_mutex;
  // Held so that the pointer compared cannot be reused by a newer snapshot.
  std::shared_ptr<const SWebSnapshot> m_snapshot;
  std::shared_ptr<const std::string> m_event;
};

#endif
