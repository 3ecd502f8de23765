#include "webserver.h"

#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "listensocket.h"
#include "textutils.h"
#include "viewroutes.h"

namespace {

// Only the page's own script, style and event stream: nothing may come from elsewhere.
const char kPolicy[] =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'";

// What the request head says of a body. Framing that two readers could take differently is
// refused, so that no second request hides in a first one's body: more than one Content-Length,
// Content-Length beside Transfer-Encoding, or a transfer coding other than chunked alone.
struct SFraming {
  int lengths = 0;
  int codings = 0;
  bool chunked = false;
  uint64_t length = 0;  // the library has checked that the value is a number

  bool Ambiguous() const {
    return lengths > 1 || codings > 1 || (codings == 1 && (lengths > 0 || !chunked));
  }
  bool HasBody() const { return chunked || length > 0; }

  static MHD_Result Count(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& framing = *static_cast<SFraming*>(cls);
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
      framing.lengths++;
      if (value) framing.length = std::strtoull(value, nullptr, 10);
    } else if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
      framing.codings++;
      framing.chunked = value && strcasecmp(value, "chunked") == 0;
    }
    return MHD_YES;
  }
};

constexpr int kStreamSendBuffer = 128 * 1024;

const char kBadRequest[] = "bad request\n";
const char kTooLarge[] = "request body too large\n";

void FreeOwner(void* cls) { delete static_cast<std::shared_ptr<const void>*>(cls); }

std::string Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

}  // namespace

// A reply that a route gives later: the connection is suspended until it comes.
struct SLaterReply {
  MHD_Connection* connection = nullptr;
  std::mutex mutex;
  bool ready = false;
  SWebReply reply;
};

struct CWebServer::SRequest {
  std::string method, path;
  const SWebRoute* route = nullptr;
  std::string body;
  bool answered = false;
  std::shared_ptr<SLaterReply> later;
};

struct CWebServer::SCallbacks {
  static MHD_Result Admit(void* cls, const sockaddr* address, socklen_t /*length*/) {
    return static_cast<CWebServer*>(cls)->m_allow.Allows(address) ? MHD_YES : MHD_NO;
  }

  static MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char* /*version*/, const char* upload,
                           size_t* uploadsize, void** context) {
    CWebServer& server = *static_cast<CWebServer*>(cls);
    auto* request = static_cast<SRequest*>(*context);
    if (!request) {
      // The head is complete: decide all that the head alone decides.
      request = new SRequest;
      *context = request;
      request->method = method;
      request->path = url;
      SFraming framing;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, SFraming::Count, &framing);
      if (framing.Ambiguous())
        return Queue(connection, *request, SWebReply::Text(400, kBadRequest), true);
      SWebReply refusal;
      request->route = server.Route(request->method, request->path, refusal);
      // A body that would follow unread ends the connection after the reply.
      if (!request->route) return Queue(connection, *request, refusal, framing.HasBody());
      if (framing.length > request->route->maxbody)
        return Queue(connection, *request, SWebReply::Text(413, kTooLarge), true);
      return MHD_YES;
    }
    if (request->answered) return MHD_NO;
    if (request->later) {
      // Called again once resumed; the reply is there then.
      std::unique_lock<std::mutex> lock(request->later->mutex);
      if (!request->later->ready) return MHD_YES;
      const SWebReply reply = std::move(request->later->reply);
      lock.unlock();
      return Queue(connection, *request, reply, false);
    }
    if (*uploadsize > 0) {
      const size_t size = *uploadsize;
      *uploadsize = 0;
      if (size > request->route->maxbody - request->body.size())
        return Queue(connection, *request, SWebReply::Text(413, kTooLarge), true);
      request->body.append(upload, size);
      return MHD_YES;
    }
    SWebReply reply = server.Answer(connection, *request);
    if (reply.later) {
      auto later = std::make_shared<SLaterReply>();
      later->connection = connection;
      request->later = later;
      MHD_suspend_connection(connection);
      reply.later([later](SWebReply answer) {
        std::lock_guard<std::mutex> lock(later->mutex);
        if (later->ready) return;
        later->reply = std::move(answer);
        later->ready = true;
        MHD_resume_connection(later->connection);
      });
      return MHD_YES;
    }
    if (!reply.stream || request->method == MHD_HTTP_METHOD_HEAD)
      return Queue(connection, *request, reply, false);
    MHD_Response* response = server.m_streams.Open(connection);
    if (!response) {
      SWebReply busy = SWebReply::Text(503, "too many event streams\n");
      busy.headers.emplace_back("Retry-After", "5");
      return Queue(connection, *request, busy, false);
    }
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, kStreamIdleS);
    // A small send buffer: a reader that stops taking is found within a second or so of the next
    // events, and never pins megabytes of kernel memory meanwhile.
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    int size = kStreamSendBuffer;
    if (info) setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    return Send(connection, *request, reply, response, false);
  }

  static void Notify(void* cls, MHD_Connection* connection, void** /*context*/,
                     MHD_ConnectionNotificationCode code) {
    CWebServer& server = *static_cast<CWebServer*>(cls);
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return;
    const int fd = info->connect_fd;
    std::lock_guard<std::mutex> lock(server.m_mutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      server.m_connections.insert(fd);
      if (server.m_stopping) shutdown(fd, SHUT_RDWR);
    } else {
      server.m_connections.erase(fd);
      if (server.m_connections.empty()) server.m_gone.notify_all();
    }
  }

  static void Completed(void* /*cls*/, MHD_Connection* /*connection*/, void** context,
                        MHD_RequestTerminationCode /*why*/) {
    delete static_cast<SRequest*>(*context);
    *context = nullptr;
  }

  // Queues reply; close: the connection ends after it.
  static MHD_Result Queue(MHD_Connection* connection, SRequest& request, const SWebReply& reply,
                          bool close) {
    MHD_Response* response;
    if (reply.body.empty()) {
      response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    } else {
      // The reply's text is sent from where it lives, kept alive until the response is done.
      auto* owner = new std::shared_ptr<const void>(reply.owner);
      response = MHD_create_response_from_buffer_with_free_callback_cls(
          reply.body.size(), const_cast<char*>(reply.body.data()), FreeOwner, owner);
      if (!response) delete owner;
    }
    if (!response) return MHD_NO;
    return Send(connection, request, reply, response, close);
  }

  static MHD_Result Send(MHD_Connection* connection, SRequest& request, const SWebReply& reply,
                         MHD_Response* response, bool close) {
    request.answered = true;
    if (!reply.contenttype.empty())
      MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contenttype.c_str());
    MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& header : reply.headers)
      MHD_add_response_header(response, header.first.c_str(), header.second.c_str());
    if (close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return result;
  }
};

CWebServer::CWebServer(std::shared_ptr<CSnapshotBoard> board)
    : m_board(board), m_encoding(std::make_shared<CViewEncoding>()), m_streams(board, m_encoding) {
  const CEventStreams& streams = m_streams;
  for (SWebRoute& route : ViewRoutes(m_board, m_encoding, [&streams] { return streams.Count(); }))
    m_routes.push_back(std::move(route));
}

CWebServer::~CWebServer() { Stop(); }

void CWebServer::AddRoute(SWebRoute route) { m_routes.push_back(std::move(route)); }

const SWebRoute* CWebServer::Route(const std::string& method, const std::string& path,
                                   SWebReply& refusal) const {
  const std::string wanted = method == MHD_HTTP_METHOD_HEAD ? MHD_HTTP_METHOD_GET : method;
  bool pathknown = false, methodknown = false;
  std::vector<std::string> allowed;
  for (const SWebRoute& route : m_routes) {
    if (route.path == path && route.method == wanted) return &route;
    methodknown = methodknown || route.method == wanted;
    if (route.path == path) pathknown = true;
  }
  // A method that some route takes on a path that none has is 404; anything else is 405 with the
  // methods of the path, or of every path when the path is unknown.
  if (!pathknown && methodknown) {
    refusal = SWebReply::Text(404, "not found\n");
    return nullptr;
  }
  for (const SWebRoute& route : m_routes) {
    if (pathknown && route.path != path) continue;
    for (const std::string& name : route.method == MHD_HTTP_METHOD_GET
                                       ? std::vector<std::string>{"GET", "HEAD"}
                                       : std::vector<std::string>{route.method})
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) allowed.push_back(name);
  }
  std::string allow;
  for (const std::string& name : allowed) allow += (allow.empty() ? "" : ", ") + name;
  refusal = SWebReply::Text(405, "method not allowed\n");
  refusal.headers.emplace_back("Allow", allow);
  return nullptr;
}

SWebReply CWebServer::Answer(MHD_Connection* connection, const SRequest& request) {
  SWebRequest web;
  web.method = request.method;
  web.path = request.path;
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info && info->client_addr) {
    const sockaddr* address = info->client_addr;
    std::memcpy(&web.peeraddress, address,
                address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    web.peer = SocketAddressText(address);
  }
  web.origin = Header(connection, "Origin");
  web.host = Header(connection, MHD_HTTP_HEADER_HOST);
  web.authorization = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
  web.contenttype = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
  web.body = request.body;
  try {
    return request.route->handle(web);
  } catch (const std::exception&) {
    return SWebReply::Text(500, "internal error\n");
  }
}

void CWebServer::Stop() {
  // The streams first: the server may not stop while one of them waits.
  m_streams.Close();
  if (!m_daemon) return;
  // No new connections; every open one ends as if its peer had left, and the server closes them
  // as usual before it stops.
  const int listenfd = MHD_quiesce_daemon(m_daemon);
  if (listenfd >= 0) close(listenfd);
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    for (int fd : m_connections) shutdown(fd, SHUT_RDWR);
    m_gone.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_connections.empty(); });
  }
  MHD_stop_daemon(m_daemon);
  m_daemon = nullptr;
}

bool CWebServer::Start(const std::string& host, int port, const CAllowList& allow,
                       std::string& error) {
  m_allow = allow;
  const int fd = OpenListenSocket(host, port, 64, error);
  if (fd < 0) return false;
  sockaddr_storage bound = {};
  socklen_t length = sizeof(bound);
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  const int boundport = SocketPort(reinterpret_cast<const sockaddr*>(&bound));
  m_daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, SCallbacks::Admit, this,
      SCallbacks::Handle, this, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
      kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, kIdleS, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED, SCallbacks::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, SCallbacks::Notify, this, MHD_OPTION_END);
  if (!m_daemon) {
    close(fd);
    error = "cannot serve on " + HostPortText(host, boundport);
    return false;
  }
  std::string shown = host;
  if (IsEveryAddress(host)) shown = bound.ss_family == AF_INET6 ? "::" : "0.0.0.0";
  m_url = "http://" + HostPortText(shown, boundport) + "/";
  return true;
}
