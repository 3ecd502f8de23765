// A plain HTTP client for the web view tests: raw loopback sockets, so that a test can send any
// bytes it likes (a broken request, half a request, a request it never reads the answer to), and
// every wait bounded.
#ifndef TIRAVANE_TESTS_WEBCLIENT_H
#define TIRAVANE_TESTS_WEBCLIENT_H

#include <string>

// A connection to 127.0.0.1:port, or -1. rcvbuf: when positive, a receive buffer this small, so
// that a stalled reader's backlog reaches the daemon sooner. from: the loopback address to
// connect from (such as "127.0.0.2"); null for the usual one.
int Connect(int port, int rcvbuf = 0, const char* from = nullptr);
bool SendAll(int fd, const std::string& text);
// Reads what arrives until done holds for it, the peer closes, or timeoutms pass.
std::string ReadUntil(int fd, int timeoutms, bool (*done)(const std::string&));
// True when the peer has closed the connection within timeoutms, whatever it sent before.
bool WaitClosed(int fd, int timeoutms);

struct SResponse {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// One request on a fresh connection that the server closes after its response; from as above.
SResponse Http(int port, const std::string& method, const std::string& path,
               const char* from = nullptr);
// GET path until its body holds part, within timeoutms; the last body. The view shows what the
// loop does a moment later (it publishes at most 25 times a second), so a test that has just
// changed something waits for it there.
std::string WaitForBody(int port, const std::string& path, const std::string& part,
                        int timeoutms = 10000);
// The same with a body and extra header lines ("Name: value\r\n" each), the Host naming the port.
SResponse Request(int port, const std::string& method, const std::string& path,
                  const std::string& body, const std::string& headers = "");
// The response at the start of text; status 0 when there is none.
SResponse ParseResponse(const std::string& text);
// True once text holds a whole response with a Content-Length.
bool HasWholeResponse(const std::string& text);

// The events of a stream read so far: each "data: " line.
int CountEvents(const std::string& text);

#endif
