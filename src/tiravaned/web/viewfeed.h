// CViewFeed: the event loop's side of the web view. The loop tells it when something may have
// changed and hands it a fresh snapshot when one is due; the feed fills in the frame rates,
// publishes only what a viewer would see as new, and at most every intervalus, so that a client
// sending 200 frames a second costs the view no more than about 25 snapshots a second. A view of
// many colours goes out less often still (kColoursPerSecond).
#ifndef TIRAVANED_WEB_VIEWFEED_H
#define TIRAVANED_WEB_VIEWFEED_H

#include <cstdint>
#include <map>
#include <memory>

#include "snapshot.h"
#include "snapshotboard.h"

class CViewFeed {
 public:
  // Frame rates are counted over windows of this length, microseconds.
  static constexpr int64_t kWindowUs = 1000000;
  // The colours (a light's or an LED's) published a second at most. Every event carries all of
  // them and every page paints them all, so a large view comes less often: a wall of 10,000 LEDs
  // (20,000 colours) 10 times a second, more than a browser paints of it, while a strip of a few
  // hundred keeps every intervalus.
  static constexpr int64_t kColoursPerSecond = 200000;

  CViewFeed(std::shared_ptr<CSnapshotBoard> board, int64_t intervalus);

  // Something the view shows may have changed.
  void Touch() { m_touched = true; }
  // A snapshot should be made and handed to Publish now.
  bool Due(int64_t nowus) const;
  // When Due turns true without further Touch (INT64_MAX: never), microseconds.
  int64_t NextDeadline() const;
  // snapshot: the state as it is now, totals filled in; its fps fields are set here.
  void Publish(SWebSnapshot snapshot, int64_t nowus);

 private:
  // Starts a new rate window at nowus when the current one is over.
  void Roll(const SWebSnapshot& snapshot, int64_t nowus);

  std::shared_ptr<CSnapshotBoard> m_board;
  int64_t m_intervalus;
  bool m_touched = false;
  bool m_published = false;
  int64_t m_lastus = 0;    // the last snapshot taken, published or not, microseconds
  int64_t m_gapus = 0;     // the least time from it to the next, microseconds
  int64_t m_windowus = 0;  // start of the current rate window, microseconds
  // Totals at the window's start and the rates of the last full window, per client id and per
  // output index.
  std::map<int, uint64_t> m_clientstart;
  std::map<int, double> m_clientfps;
  std::vector<uint64_t> m_outputstart;
  std::vector<double> m_outputfps;
  bool m_moving = false;  // rates are not all 0 yet, or frames came in this window
  std::shared_ptr<const SWebSnapshot> m_last;
};

#endif
