// CSnapshotBoard: where the event loop leaves its newest snapshot and the web server's threads
// pick it up. The loop only swaps a pointer under the mutex; readers keep the snapshot they took
// alive on their own, so a slow reader never holds the loop up.
#ifndef TIRAVANED_WEB_SNAPSHOTBOARD_H
#define TIRAVANED_WEB_SNAPSHOTBOARD_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "snapshot.h"

class CSnapshotBoard {
 public:
  struct SPublished {
    std::shared_ptr<const SWebSnapshot> snapshot;
    uint64_t view = 0;  // counts the publications that changed what a viewer sees
    bool closed = false;
  };

  // Starts with an empty snapshot, view 0.
  CSnapshotBoard();
  CSnapshotBoard(const CSnapshotBoard&) = delete;
  CSnapshotBoard& operator=(const CSnapshotBoard&) = delete;

  // viewchanged: false when only the totals moved; waiting readers wake only for a change.
  void Publish(std::shared_ptr<const SWebSnapshot> snapshot, bool viewchanged);
  SPublished Latest() const;
  // Returns once the view is no longer `seen`, the board is closed, or timeout has passed.
  SPublished WaitView(uint64_t seen, std::chrono::milliseconds timeout) const;
  // Wakes every waiting reader for good: the daemon stops.
  void Close();

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  SPublished m_latest;
};

#endif
