// CListener: a TCP socket on 127.0.0.1 with a free port that listens but never accepts and never
// answers, so that a client's connect succeeds and its handshake waits. FreePort gives a port on
// which nothing listens.
#ifndef TIRAVANE_TESTS_LISTENER_H
#define TIRAVANE_TESTS_LISTENER_H

class CListener {
 public:
  CListener();
  ~CListener();
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;

  bool Ok() const { return m_port > 0; }
  int Port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

// A loopback port that was free a moment ago (bound, then closed).
int FreePort();

#endif
