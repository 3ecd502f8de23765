// CViewEncoding: the texts of the newest snapshot, each made once and shared by every reader, so
// that twenty browsers polling /api/state or following /events cost one encoding per snapshot,
// not one per request: the event (the colours alone, "data: JSON\n\n"), the whole state for
// /api/state, and the layout for /api/layout, made once per layout.
#ifndef TIRAVANED_WEB_VIEWENCODING_H
#define TIRAVANED_WEB_VIEWENCODING_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "snapshot.h"

class CViewEncoding {
 public:
  // Older texts still being sent beyond which a poll gets the newest text made, not a new one.
  static constexpr size_t kMaxOlder = 2;

  // The event of snapshot: made on the first call for it, the same text for every later one.
  std::shared_ptr<const std::string> Event(const std::shared_ptr<const SWebSnapshot>& snapshot);
  // The state of snapshot for a poll, which may be a moment older: while kMaxOlder older texts
  // are still being sent, the newest one made serves again, so that pollers of a large state
  // keep only a few texts in memory however fast they ask.
  std::shared_ptr<const std::string> Poll(const std::shared_ptr<const SWebSnapshot>& snapshot);
  // The layout of snapshot.
  std::shared_ptr<const std::string> Layout(const std::shared_ptr<const SWebSnapshot>& snapshot);

 private:
  // One kind of text, kept for the snapshot it was made of.
  struct SCache {
    // Held so that the pointer compared cannot be reused by a newer snapshot.
    std::shared_ptr<const SWebSnapshot> snapshot;
    std::shared_ptr<const std::string> text;
    // The texts made before, alive while a reply still sends them.
    std::vector<std::weak_ptr<const std::string>> older;
  };
  using Encoder = std::function<void(const SWebSnapshot&, std::string&)>;

  // Under the lock: the text of snapshot, made when it is not the newest.
  static std::shared_ptr<const std::string> Make(SCache& cache,
                                                 const std::shared_ptr<const SWebSnapshot>& snapshot,
                                                 const Encoder& encode);

  std::mutex m_mutex;
  SCache m_event;
  SCache m_state;
  std::shared_ptr<const SWebLayout> m_layout;
  std::shared_ptr<const std::string> m_layouttext;
};

#endif
