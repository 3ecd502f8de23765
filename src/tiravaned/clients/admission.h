// CAdmission: the listening sockets (TCP, and the local Unix socket beside it) and who gets in.
// It takes waiting connections, closes those from outside the allowed networks at once (a local
// peer counts as loopback), admits the others as peers with an id of their own
// while there is room (or a silent peer can make room), and answers one beyond the limit with
// "error too many clients" before closing it. When the process runs out of descriptors it leaves
// the listener alone for a short while instead of trying again at once. Time is passed in.
#ifndef TIRAVANED_CLIENTS_ADMISSION_H
#define TIRAVANED_CLIENTS_ADMISSION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clients/allowlist.h"
#include "clients/connectionlog.h"
#include "clients/localsocket.h"
#include "clients/peer.h"
#include "protocol.h"

class CAdmission {
 public:
  // How long the listener rests after accept ran out of descriptors, microseconds.
  static constexpr int64_t kRestUs = 100000;

  explicit CAdmission(CConnectionLog& log) : m_log(log) {}
  ~CAdmission();
  CAdmission(const CAdmission&) = delete;
  CAdmission& operator=(const CAdmission&) = delete;

  // maxpeers: how many peers may be connected at once; maxline: the longest request line
  // an admitted peer may send, its "\n" included; readchunk: the most bytes read from a peer in
  // one pass (CPeer); allow: who may connect.
  void Setup(size_t maxpeers, size_t maxline, size_t readchunk, const CAllowList& allow);
  // Binds and listens, then logs "listening on ADDRESS:PORT"; host "*" for every address.
  bool Listen(const std::string& host, int port, std::string& error);
  // The port Listen bound (port 0 resolved).
  int Port() const { return m_port; }
  // Binds the local socket at path too and listens, then logs "listening on PATH"; false with
  // error when it cannot (CLocalSocket::Open).
  bool ListenLocal(const std::string& path, std::string& error);
  // The listeners to poll at nowus: -1 while they rest (or there is no local one).
  int PollFd(int64_t nowus) const { return nowus < m_restuntilus ? -1 : m_listenfd; }
  int LocalPollFd(int64_t nowus) const { return nowus < m_restuntilus ? -1 : m_local.Fd(); }
  // When the rest ends; INT64_MAX while the listener does not rest.
  int64_t NextDeadline(int64_t nowus) const;

  // Takes one waiting connection from listener (PollFd or LocalPollFd); false when there was none,
  // or when there are no descriptors left (the listener then rests). peers: how many are connected.
  // An admitted connection is handed out in admitted; one refused or not allowed leaves it empty.
  // When every place is taken, makeroom is asked to free one for an allowed newcomer from host
  // (true when it did).
  bool Accept(int listener, size_t peers, std::unique_ptr<CPeer>& admitted, int64_t nowus,
              const std::function<bool(const std::string& host)>& makeroom);

 private:
  CConnectionLog& m_log;
  CAllowList m_allow;
  int m_listenfd = -1;
  int m_port = 0;
  CLocalSocket m_local;
  int m_nextid = 1;
  size_t m_maxpeers = 64;
  size_t m_maxline = kMinLineLimit;
  size_t m_readchunk = CPeer::kReadChunk;
  int64_t m_restuntilus = 0;  // microseconds
  bool m_exhausted = false;   // accept ran out of descriptors and has not succeeded since
};

#endif
