// CEventStreams: the live streams of GET /events on the HTTP server's connections. A stream sends
// the view as it is, then each new view as the event loop publishes it (the newest only, so a slow
// reader skips what it missed), and a comment when nothing changed for kHeartbeat, which finds
// the browsers that left. A stream with nothing to send is suspended, so that it costs neither a
// thread nor a wake-up; one thread of its own waits on the board and resumes them all when the
// view changes. At most kMax streams are open at once; the server drops a reader that takes
// nothing for a second, and its place is free again.
#ifndef TIRAVANED_WEB_EVENTSTREAMS_H
#define TIRAVANED_WEB_EVENTSTREAMS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "snapshotboard.h"
#include "viewencoding.h"

struct MHD_Connection;
struct MHD_Response;

class CEventStreams {
 public:
  static constexpr int kMax = 16;
  static constexpr std::chrono::seconds kHeartbeat{15};

  CEventStreams(std::shared_ptr<CSnapshotBoard> board, std::shared_ptr<CViewEncoding> encoding);
  // Close().
  ~CEventStreams();
  CEventStreams(const CEventStreams&) = delete;
  CEventStreams& operator=(const CEventStreams&) = delete;

  // A response that streams the view on connection, or null when every stream is taken. Called
  // on the server's thread.
  MHD_Response* Open(MHD_Connection* connection);
  // The streams open now.
  int Count() const { return m_count; }
  // Closes the board and ends every stream: the waiting ones are resumed and end, and none waits
  // again. Before the server stops, which it may not while a stream is suspended.
  void Close();

 private:
  struct SStream;
  static ssize_t Read(void* cls, uint64_t pos, char* buffer, size_t max);
  static void Free(void* cls);
  // Takes the stream's next text; false when it has nothing to send and has been suspended.
  // Sets ended when the stream must end.
  bool Next(SStream& stream, bool& ended);
  void Wake();

  std::shared_ptr<CSnapshotBoard> m_board;
  std::shared_ptr<CViewEncoding> m_encoding;
  std::atomic<int> m_count{0};
  // Counts the passes of kHeartbeat without a change: a stream that saw an older count sends a
  // comment.
  std::atomic<uint64_t> m_beats{0};
  std::mutex m_mutex;  // guards the two below, and a stream's decision to wait
  std::vector<MHD_Connection*> m_waiting;
  bool m_closed = false;
  std::thread m_thread;  // runs Wake
};

#endif
