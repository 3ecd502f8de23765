// CWebServer: the daemon's read-only web view on an address of its own: the page (GET /), its
// live event stream (GET /events), the state as JSON (GET /api/state) and the metrics
// (GET /metrics). It runs on threads of its own and reads only the snapshots that the event loop
// publishes on the board, so no browser can hold the lights up: each request is bounded in bytes
// and time, every wait has a timeout, event streams are capped, and a reader that stops reading
// is dropped.
#ifndef TIRAVANED_WEB_WEBSERVER_H
#define TIRAVANED_WEB_WEBSERVER_H

#include <memory>
#include <string>
#include <thread>

#include "snapshotboard.h"

namespace httplib {
class Server;
}
struct SWebShared;

class CWebServer {
 public:
  static constexpr int kMaxStreams = 16;
  // Connections served at once, and waiting for a worker.
  static constexpr size_t kWorkers = kMaxStreams + 4;
  static constexpr size_t kQueued = 16;
  // The most descriptors the view holds: the listener, the connections above, and one accepted
  // that waits for room in the queue.
  static constexpr size_t kMaxDescriptors = 2 + kWorkers + kQueued;

  explicit CWebServer(std::shared_ptr<CSnapshotBoard> board);
  // Stop() unless done.
  ~CWebServer();
  CWebServer(const CWebServer&) = delete;
  CWebServer& operator=(const CWebServer&) = delete;

  // Binds host:port (port 0: a free one; host "*": every address) and starts serving; false with
  // error ("cannot ...") when it cannot bind.
  bool Start(const std::string& host, int port, std::string& error);
  // "http://ADDRESS:PORT/" with the port bound, once started.
  const std::string& Url() const { return m_url; }
  // Closes the board, ends every connection and stops serving.
  void Stop();

 private:
  std::shared_ptr<CSnapshotBoard> m_board;
  std::shared_ptr<SWebShared> m_shared;
  // The thread runs the server's accept loop.
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  std::string m_url;
};

#endif
