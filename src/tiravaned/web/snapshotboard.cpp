/*
 * Passes snapshots between threads as shared pointers: the snapshot, view count and closed flag
 * change under one mutex, and readers copy all three together.
 */
#include "snapshotboard.h"

#include <utility>

CSnapshotBoard::CSnapshotBoard() { m_latest.snapshot = std::make_shared<const SWebSnapshot>(); }

void CSnapshotBoard::Publish(std::shared_ptr<const SWebSnapshot> snapshot, bool viewchanged) {
  std::shared_ptr<const SWebSnapshot> old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old snapshot is freed outside the lock, on this thread or the last reader's.
    old = std::exchange(m_latest.snapshot, std::move(snapshot));
    if (viewchanged) m_latest.view++;
  }
  if (viewchanged) m_changed.notify_all();
}

CSnapshotBoard::SPublished CSnapshotBoard::Latest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_latest;
}

CSnapshotBoard::SPublished CSnapshotBoard::WaitView(uint64_t seen,
                                                    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is tested before sleeping too, so a change made before the call returns at once.
  // After a timeout, view still equals seen and closed is false.
  m_changed.wait_for(lock, timeout, [&] { return m_latest.closed || m_latest.view != seen; });
  return m_latest;
}

void CSnapshotBoard::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latest.closed = true;
  }
  m_changed.notify_all();
}
