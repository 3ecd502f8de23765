// What a route of the web view sees and answers. The HTTP server (CWebServer) checks the framing,
// the method and the path, collects a body up to the route's limit and hands the route one
// SWebRequest; the route returns one SWebReply. Routes run on the server's one thread: they must
// answer at once (a mutex held briefly is fine, a wait for the event loop is not); a route whose
// answer comes from elsewhere returns SWebReply::Later.
#ifndef TIRAVANED_WEB_WEBROUTE_H
#define TIRAVANED_WEB_WEBROUTE_H

#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SWebRequest {
  std::string method;  // "GET", "HEAD", "POST"...; a GET route answers HEAD too
  std::string path;    // decoded, without the query
  std::string peer;    // "HOST:PORT", an IPv4 peer on an IPv6 socket as IPv4
  sockaddr_storage peeraddress = {};
  // These headers as sent, "" when absent.
  std::string origin, host, authorization, contenttype;
  std::string body;  // at most the route's maxbody bytes
};

struct SWebReply {
  int status = 200;
  std::string contenttype;
  // The body stays valid while owner lives: many replies can share one text made once.
  std::string_view body;
  std::shared_ptr<const void> owner;
  // Beyond Content-Type and the headers every reply carries.
  std::vector<std::pair<std::string, std::string>> headers;
  // Instead of the body: the live event stream (CEventStreams), or 503 when every stream is
  // taken. A HEAD request gets the head alone.
  bool stream = false;
  // Instead of a reply now, one that comes later (a request that the event loop answers): later
  // is called at once with the function that takes the reply, which may be called from any
  // thread, once. The connection waits meanwhile without holding the server up.
  using Finish = std::function<void(SWebReply)>;
  std::function<void(Finish)> later;

  // A reply that owns its body.
  static SWebReply Of(int status, std::string contenttype, std::string body);
  // A short text/plain reply, such as "not found\n".
  static SWebReply Text(int status, std::string text);
  // A body that lives in shared, from offset at, size bytes.
  static SWebReply Shared(int status, std::string contenttype,
                          std::shared_ptr<const std::string> shared, size_t at, size_t size);
  // A reply that start gives later (see later above).
  static SWebReply Later(std::function<void(Finish)> start);
};

struct SWebRoute {
  std::string method;  // exact; "GET" also takes HEAD
  std::string path;    // exact
  size_t maxbody = 0;  // a longer body gets 413
  std::function<SWebReply(const SWebRequest&)> handle;
};

#endif
