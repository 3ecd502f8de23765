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
#include <vector>

#include "snapshot.h"

class CViewEncoding {
 public:
  // Where the JSON sits in the event text: after "data: ", before the closing "\n\n".
  static constexpr size_t kJsonAt = 6;
  static constexpr size_t kFraming = 8;
  // Older texts still being sent beyond which a poll gets the newest text made, not a new one.
  static constexpr size_t kMaxOlder = 2;

  // The event of snapshot: made on the first call for it, the same text for every later one.
  std::shared_ptr<const std::string> Event(const std::shared_ptr<const SWebSnapshot>& snapshot);
  // The same for a poll of the state, which may be a moment older: while kMaxOlder older texts
  // are still being sent, the newest one made serves again, so that pollers of a large state
  // keep only a few texts in memory however fast they ask.
  std::shared_ptr<const std::string> Poll(const std::shared_ptr<const SWebSnapshot>& snapshot);

 private:
  // Under the lock: the text of snapshot, made when it is not the newest.
  std::shared_ptr<const std::string> Make(const std::shared_ptr<const SWebSnapshot>& snapshot);

  std::mutex m_mutex;
  // Held so that the pointer compared cannot be reused by a newer snapshot.
  std::shared_ptr<const SWebSnapshot> m_snapshot;
  std::shared_ptr<const std::string> m_event;
  // The texts made before, alive while a reply still sends them.
  std::vector<std::weak_ptr<const std::string>> m_older;
};

#endif
