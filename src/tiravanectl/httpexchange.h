// One HTTP/1.1 request and its reply, over a TCP connection of its own that closes afterwards:
// what tiravanectl needs to talk to the daemon's web view, and nothing more. Every step has a
// deadline; the reply is bounded in size.
#ifndef TIRAVANECTL_HTTPEXCHANGE_H
#define TIRAVANECTL_HTTPEXCHANGE_H

#include <string>
#include <vector>

struct SHttpRequest {
  std::string method;  // "GET", "POST"
  std::string path;
  std::vector<std::string> headers;  // "Name: value" lines beyond Host and Content-Length
  std::string body;
};

struct SHttpReply {
  int status = 0;
  std::string body;
};

// The reply from a byte stream that the server then closed: the status and the body, decoded
// when it came in chunks. False when text is no complete HTTP reply.
bool ParseHttpReply(const std::string& text, SHttpReply& reply);

// Sends request to host:port (an address or a name) and reads the reply, all within timeoutms.
// False with error ("cannot connect to ADDRESS:PORT: why", "no reply within 5 s", ...).
bool HttpExchange(const std::string& host, int port, const SHttpRequest& request, SHttpReply& reply,
                  std::string& error, int timeoutms = 5000);

#endif
