// A plain protocol client for the daemon tests: one loopback TCP connection, lines out, lines in,
// every wait bounded.
#ifndef TIRAVANE_TESTS_LINECLIENT_H
#define TIRAVANE_TESTS_LINECLIENT_H

#include <string>

class CLineClient {
 public:
  // from: the loopback address to connect from (such as "127.0.0.2"); null for the usual one.
  explicit CLineClient(int port, const char* from = nullptr);
  ~CLineClient();
  CLineClient(const CLineClient&) = delete;
  CLineClient& operator=(const CLineClient&) = delete;

  bool Ok() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }
  // Sends all of text; false when the connection is broken.
  bool Send(const std::string& text);
  // The next line without its "\n"; false on a closed connection or after timeoutms.
  bool ReadLine(std::string& line, int timeoutms = 10000);
  // Sends a request and returns the first line of the reply ("" on failure).
  std::string Ask(const std::string& request);
  // True once the daemon has closed the connection (within timeoutms), whatever came before.
  bool WaitClosed(int timeoutms = 10000);

 private:
  int m_fd = -1;
  std::string m_input;
};

#endif
