// CWebServer: the daemon's web view on an address of its own, served by libmicrohttpd on one
// epoll thread of its own (and the event streams' waker, CEventStreams). It reads only the
// snapshots that the event loop publishes on the board, so no browser can hold the lights up.
// What a peer can take is bounded: connections in all and per address, a timeout for a
// connection that neither sends nor takes, the memory of one connection (its request head
// included), strict parsing with ambiguous framing refused, bodies up to each route's limit, no
// ranges (every reply is the whole body, never larger than the view's own content). Peers that
// the allow list refuses are closed as they are accepted, before a byte is read.
//
// Routes (webroute.h) are matched by exact path and method; the view's own are in viewroutes.
#ifndef TIRAVANED_WEB_WEBSERVER_H
#define TIRAVANED_WEB_WEBSERVER_H

#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "clients/allowlist.h"
#include "eventstreams.h"
#include "snapshotboard.h"
#include "viewencoding.h"
#include "webroute.h"

struct MHD_Daemon;
struct MHD_Connection;

class CWebServer {
 public:
  static constexpr int kMaxStreams = CEventStreams::kMax;
  // Connections open at once, and from one address; those beyond the first wait in the kernel's
  // backlog, those beyond the second are closed at once.
  static constexpr unsigned kMaxConnections = 128;
  static constexpr unsigned kMaxPerAddress = 24;
  // A connection that neither sends nor takes a byte for this long is closed, seconds; an event
  // stream's reader, after one second.
  static constexpr unsigned kIdleS = 5;
  static constexpr unsigned kStreamIdleS = 1;
  // The memory of one connection, its request head and its send buffer; a longer head gets 431.
  static constexpr size_t kConnectionMemory = 32 * 1024;
  // The most descriptors the view holds: the connections, the listener, the server's epoll and
  // wake-up descriptors, and one accepted beyond the per-address limit on its way to be closed.
  static constexpr size_t kMaxDescriptors = kMaxConnections + 4;

  explicit CWebServer(std::shared_ptr<CSnapshotBoard> board);
  // Stop() unless done.
  ~CWebServer();
  CWebServer(const CWebServer&) = delete;
  CWebServer& operator=(const CWebServer&) = delete;

  // Before Start: one more route beside the view's own.
  void AddRoute(SWebRoute route);
  // Binds host:port (port 0: a free one; host "*": every address) and starts serving the peers
  // that allow admits; false with error ("cannot ...") when it cannot.
  bool Start(const std::string& host, int port, const CAllowList& allow, std::string& error);
  // "http://ADDRESS:PORT/" with the port bound, once started.
  const std::string& Url() const { return m_url; }
  // Closes the board, ends every connection and stops serving.
  void Stop();

 private:
  struct SRequest;
  // The server's calls into this object, with the library's types.
  struct SCallbacks;
  friend struct SCallbacks;

  // The route of method and path; null with the reply when there is none (404, 405).
  const SWebRoute* Route(const std::string& method, const std::string& path,
                         SWebReply& refusal) const;
  // The reply of a whole request, body collected.
  SWebReply Answer(MHD_Connection* connection, const SRequest& request);

  // Members in teardown order, last first: the server stops before the streams it calls.
  std::shared_ptr<CSnapshotBoard> m_board;
  std::shared_ptr<CViewEncoding> m_encoding;
  CEventStreams m_streams;
  std::vector<SWebRoute> m_routes;
  CAllowList m_allow;
  // The connections' sockets, so that a stop can end them all before the server stops: the
  // library's own stop is not safe while a peer is still sending. A socket leaves the set before
  // the library closes it, under the lock, so a stop never touches a descriptor reused since.
  std::mutex m_mutex;
  std::condition_variable m_gone;
  std::set<int> m_connections;
  bool m_stopping = false;
  MHD_Daemon* m_daemon = nullptr;
  std::string m_url;
};

#endif
