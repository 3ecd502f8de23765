// CAdmission: the listening socket and who gets in. It takes waiting connections, admits them as
// peers with an id of their own while there is room, and answers one beyond the limit with
// "error too many clients" before closing it.
#ifndef TIRAVANED_ADMISSION_H
#define TIRAVANED_ADMISSION_H

#include <cstddef>
#include <memory>
#include <string>

#include "peer.h"
#include "protocol.h"

class CAdmission {
 public:
  CAdmission() = default;
  ~CAdmission();
  CAdmission(const CAdmission&) = delete;
  CAdmission& operator=(const CAdmission&) = delete;

  // maxpeers: how many peers may be connected at once; maxline: the longest request line
  // an admitted peer may send, its "\n" included.
  void Setup(size_t maxpeers, size_t maxline);
  // Binds and listens, then logs "listening on ADDRESS:PORT"; host "*" for every address.
  bool Listen(const std::string& host, int port, std::string& error);
  int Fd() const { return m_listenfd; }

  // Takes one waiting connection; false when there was none. peers: how many are connected.
  // An admitted connection is handed out in admitted; a refused one leaves it empty.
  bool Accept(size_t peers, std::unique_ptr<CPeer>& admitted);

 private:
  int m_listenfd = -1;
  int m_nextid = 1;
  size_t m_maxpeers = 64;
  size_t m_maxline = kMinLineLimit;
};

#endif
