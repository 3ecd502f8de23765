// CConnection: the connection to the daemon: over TCP, or on the daemon's local (Unix) socket
// when it runs on this machine. The socket is non-blocking; every wait (connect,
// room to write, a reply) is a poll bounded by a deadline, so that a daemon that has stopped
// cannot hang the client. Writes use MSG_NOSIGNAL: a closed peer is an error text, not SIGPIPE.
// Any failure closes the connection: a half-written line cannot be taken back.
#ifndef LIBTIRAVANE_CONNECTION_H
#define LIBTIRAVANE_CONNECTION_H

#include <cstddef>
#include <cstdint>
#include <string>

class CConnection {
 public:
  CConnection() = default;
  ~CConnection();
  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  // Resolves address (a name, an IPv4 or IPv6 literal, the latter also in brackets) and connects
  // to the first of its addresses that answers before deadlineus (monotonic microseconds). Name
  // resolution itself is the system resolver's and not bounded by the deadline. For loopback
  // (127.0.0.0/8, ::1, localhost) the daemon's local socket of that port is tried first, in
  // XDG_RUNTIME_DIR and then /run/tiravaned, each only when nobody else can have put a socket
  // there; errors name address:port all the same. An absolute path is a Unix socket to connect
  // to (port unused).
  bool Open(const std::string& address, int port, int64_t deadlineus, std::string* error);
  void Close();
  // "host:port" ("[host]:port" for IPv6 literals), or the socket's path, for error texts.
  const std::string& Peer() const { return m_peer; }

  // Writes all of data, waiting for room until deadlineus at most.
  bool Write(const char* data, size_t size, int64_t deadlineus, std::string* error);
  // The next line without its "\n" (and a "\r" before it), waiting until deadlineus at most.
  bool ReadLine(std::string* line, int64_t deadlineus, std::string* error);
  // Takes in what has arrived, without waiting. False when the daemon has closed the connection
  // or it failed; lines that arrived stay for ReadLine.
  bool Poll(std::string* error);
  // A complete line that has arrived already, if any.
  bool HasLine() const;

 private:
  // Reads what is there into the input buffer without waiting; false on end of stream or error
  // (the connection stays open so that lines received before it can still be read).
  bool Receive(std::string* error);
  bool Fail(const std::string& text, std::string* error);

  int m_fd = -1;
  std::string m_peer;
  std::string m_input;  // received bytes not yet returned as lines
};

#endif
