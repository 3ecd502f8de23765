// CLocalSocket: the Unix stream socket the daemon listens on beside its TCP port, for clients on
// the same machine (a frame costs both sides less there than over loopback TCP). It takes over
// the file of a daemon that died, never that of one that answers, makes it connectable for every
// user (the reach of loopback TCP; the folder it lies in decides who may find it) and removes it
// at the end while the file is still the one it made.
#ifndef TIRAVANED_CLIENTS_LOCALSOCKET_H
#define TIRAVANED_CLIENTS_LOCALSOCKET_H

#include <sys/types.h>

#include <string>

#include "uniquefd.h"

class CLocalSocket {
 public:
  CLocalSocket() = default;
  ~CLocalSocket();
  CLocalSocket(const CLocalSocket&) = delete;
  CLocalSocket& operator=(const CLocalSocket&) = delete;

  // Binds path and listens, non-blocking and close-on-exec; false with error set to "cannot
  // listen on PATH: why" (a daemon answers there, it is not a socket, ...).
  bool Open(const std::string& path, int backlog, std::string& error);
  // The listening descriptor, -1 while none.
  int Fd() const { return m_fd.Get(); }

 private:
  CUniqueFd m_fd;
  std::string m_path;  // of the file bound, "" while none
  dev_t m_device = 0;  // and its identity, to tell it from a file another daemon made since
  ino_t m_inode = 0;
};

#endif
