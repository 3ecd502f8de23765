#include "webserver.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "metricstext.h"
#include "page.h"
#include "statejson.h"
#include "textutils.h"

namespace {

// Connections beyond the workers wait in a queue; beyond that the accept loop waits, and the
// kernel's backlog holds the rest. So the view holds at most CWebServer::kMaxDescriptors, and a
// flood of browsers cannot take the descriptors the lights need.
constexpr size_t kWorkers = CWebServer::kWorkers;
constexpr size_t kQueued = CWebServer::kQueued;
// A reader that takes nothing for this long is dropped, milliseconds.
constexpr int kWriteTimeoutMs = 1000;
// The longest wait for the next bytes of a request, and for the next request, milliseconds.
constexpr int kReadTimeoutMs = 2000;
constexpr time_t kKeepAliveS = 1;
constexpr size_t kKeepAliveRequests = 100;
// What one request may take: its head (and a body, which no path reads) within this many bytes
// and this time; anything beyond ends the connection.
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr std::chrono::seconds kRequestTime{10};
// A comment on an idle stream finds the browsers that left.
constexpr std::chrono::seconds kHeartbeat{15};

// Only the page's own script, style and event stream: nothing may come from elsewhere.
const char kPolicy[] =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'";

// The connection workers' queue, shared by the task queue the server makes and the web server
// that stops it.
struct SWorkPool {
  std::mutex mutex;
  std::condition_variable work, space, done;
  std::deque<std::function<void()>> jobs;
  bool closing = false;
  size_t running = 0;

  // Jobs still queued run, and only close their sockets.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    work.notify_all();
    space.notify_all();
  }
};

}  // namespace

struct SWebShared {
  std::shared_ptr<CSnapshotBoard> board;
  std::shared_ptr<SWorkPool> pool = std::make_shared<SWorkPool>();
  std::atomic<int> streams{0};

  // The open connections, so that a stop can end them wherever they wait. A socket leaves the set
  // and is closed under the same lock, so a stop never touches a descriptor number reused since.
  bool Register(int fd) {
    std::lock_guard<std::mutex> lock(connmutex);
    if (stopping) return false;
    connections.insert(fd);
    return true;
  }
  void Unregister(int fd) {
    std::lock_guard<std::mutex> lock(connmutex);
    connections.erase(fd);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
  void EndConnections() {
    std::lock_guard<std::mutex> lock(connmutex);
    stopping = true;
    for (int fd : connections) shutdown(fd, SHUT_RDWR);
  }
  std::mutex connmutex;
  std::set<int> connections;
  bool stopping = false;

  // The JSON of a view, made once for all the streams that send it.
  std::shared_ptr<const std::string> Json(const CSnapshotBoard::SPublished& published) {
    std::lock_guard<std::mutex> lock(jsonmutex);
    if (!json || jsonview != published.view) {
      json = std::make_shared<const std::string>(StateJson(*published.snapshot));
      jsonview = published.view;
    }
    return json;
  }
  std::mutex jsonmutex;
  std::shared_ptr<const std::string> json;
  uint64_t jsonview = 0;
};

namespace {

// The connection workers: a fixed set of threads and a bounded queue.
class CWorkers : public httplib::TaskQueue {
 public:
  explicit CWorkers(std::shared_ptr<SWorkPool> pool) : m_pool(std::move(pool)) {
    for (size_t i = 0; i < kWorkers; i++) m_threads.emplace_back(Work, m_pool);
  }

  ~CWorkers() override {
    for (std::thread& thread : m_threads)
      if (thread.joinable()) thread.join();
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(m_pool->mutex);
    m_pool->space.wait(lock, [&] { return m_pool->jobs.size() < kQueued || m_pool->closing; });
    if (m_pool->closing) {
      // Stopping: the job only closes its socket.
      lock.unlock();
      fn();
      return;
    }
    m_pool->jobs.push_back(std::move(fn));
    m_pool->work.notify_one();
  }

  void shutdown() override {
    m_pool->Close();
    for (std::thread& thread : m_threads) thread.join();
  }

 private:
  static void Work(std::shared_ptr<SWorkPool> pool) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
      pool->work.wait(lock, [&] { return !pool->jobs.empty() || pool->closing; });
      if (pool->jobs.empty()) break;
      std::function<void()> job = std::move(pool->jobs.front());
      pool->jobs.pop_front();
      pool->space.notify_one();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::shared_ptr<SWorkPool> m_pool;
  std::vector<std::thread> m_threads;
};

// One connection's socket as the library reads and writes it, every wait bounded: a request's
// bytes and time are counted from StartRequest, a write waits at most for the write timeout.
class CConnectionStream : public httplib::Stream {
 public:
  explicit CConnectionStream(int fd) : m_fd(fd) {}

  void StartRequest() {
    m_budget = kMaxRequestBytes;
    m_deadline = std::chrono::steady_clock::now() + kRequestTime;
  }
  bool WaitForRequest(int timeoutms) const { return Wait(POLLIN, timeoutms); }

  bool is_readable() const override {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_deadline - std::chrono::steady_clock::now())
                    .count();
    return left > 0 && Wait(POLLIN, static_cast<int>(std::min<int64_t>(left, kReadTimeoutMs)));
  }
  bool is_writable() const override { return Wait(POLLOUT, kWriteTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    if (m_budget == 0 || !is_readable()) return -1;
    ssize_t n;
    do n = recv(m_fd, ptr, std::min(size, m_budget), 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) m_budget -= static_cast<size_t>(n);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = send(m_fd, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(getsockname, ip, port);
  }
  int socket() const override { return m_fd; }

 private:
  bool Wait(short events, int timeoutms) const {
    pollfd p = {m_fd, events, 0};
    int n;
    do n = poll(&p, 1, timeoutms);
    while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (get(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    if (address.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&address);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
      port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  int m_fd;
  size_t m_budget = kMaxRequestBytes;
  std::chrono::steady_clock::time_point m_deadline;
};

// The library's server with our own connection handling: each connection on a CConnectionStream,
// registered so that a stop ends it at once.
class CHttpServer : public httplib::Server {
 public:
  explicit CHttpServer(std::shared_ptr<SWebShared> shared) : m_shared(std::move(shared)) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (!m_shared->Register(sock)) {
      close(sock);
      return false;
    }
    CConnectionStream stream(sock);
    bool ok = true;
    // The keep-alive settings are the ones the library announces in its responses.
    for (size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET; count--) {
      if (count != keep_alive_max_count_ &&
          !stream.WaitForRequest(static_cast<int>(keep_alive_timeout_sec_ * 1000)))
        break;
      stream.StartRequest();
      bool closed = false;
      ok = process_request(stream, count == 1, closed, nullptr);
      if (!ok || closed) break;
    }
    m_shared->Unregister(sock);
    return ok;
  }

  std::shared_ptr<SWebShared> m_shared;
};

// Holds one of the event streams' places while its response lives.
struct SStreamSlot {
  explicit SStreamSlot(std::shared_ptr<SWebShared> s) : shared(std::move(s)) {}
  ~SStreamSlot() { shared->streams--; }
  std::shared_ptr<SWebShared> shared;
};

void Text(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

void ServeEvents(const std::shared_ptr<SWebShared>& shared, const httplib::Request& request,
                 httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  if (request.method == "HEAD") {
    response.set_content("", "text/event-stream");
    return;
  }
  if (++shared->streams > CWebServer::kMaxStreams) {
    shared->streams--;
    response.set_header("Retry-After", "5");
    Text(response, 503, "too many event streams\n");
    return;
  }
  auto slot = std::make_shared<SStreamSlot>(shared);
  // The view last sent; none before the first event, which is the state as it is now.
  auto seen = std::make_shared<uint64_t>(0);
  auto started = std::make_shared<bool>(false);
  response.set_chunked_content_provider(
      "text/event-stream", [shared, slot, seen, started](size_t, httplib::DataSink& sink) {
        CSnapshotBoard::SPublished published =
            *started ? shared->board->WaitView(*seen, kHeartbeat) : shared->board->Latest();
        if (published.closed) return false;
        std::string text;
        if (*started && published.view == *seen) {
          text = ":\n\n";
        } else {
          text = "data: " + *shared->Json(published) + "\n\n";
          *seen = published.view;
          *started = true;
        }
        // Blocks at most for the write timeout; false drops the stream.
        return sink.write(text.data(), text.size());
      });
}

}  // namespace

CWebServer::CWebServer(std::shared_ptr<CSnapshotBoard> board)
    : m_board(std::move(board)), m_shared(std::make_shared<SWebShared>()) {
  m_shared->board = m_board;
}

CWebServer::~CWebServer() { Stop(); }

void CWebServer::Stop() {
  m_board->Close();
  // The accept loop may wait for room in the queue: free it before stopping the loop.
  m_shared->pool->Close();
  m_shared->EndConnections();
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

bool CWebServer::Start(const std::string& host, int port, std::string& error) {
  std::shared_ptr<SWebShared> shared = m_shared;
  auto server = std::make_unique<CHttpServer>(shared);
  std::shared_ptr<SWorkPool> pool = shared->pool;
  server->new_task_queue = [pool] { return new CWorkers(pool); };
  server->set_payload_max_length(kMaxRequestBytes);
  server->set_keep_alive_timeout(kKeepAliveS);
  server->set_keep_alive_max_count(kKeepAliveRequests);
  bool everywhere = host == "*";
  // Only SO_REUSEADDR: the library's default also shares the port with another process.
  server->set_socket_options([everywhere](int fd) {
    int one = 1, zero = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (everywhere) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero));
  });
  server->set_default_headers(
      {{"Content-Security-Policy", kPolicy}, {"X-Content-Type-Options", "nosniff"}});
  server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" || request.method == "HEAD")
      return httplib::Server::HandlerResponse::Unhandled;
    response.set_header("Allow", "GET, HEAD");
    Text(response, 405, "method not allowed\n");
    return httplib::Server::HandlerResponse::Handled;
  });
  server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.status == 404) Text(response, 404, "not found\n");
  });
  server->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        Text(response, 500, "internal error\n");
      });
  server->Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-cache");
    response.set_content(kWebPage, "text/html; charset=utf-8");
  });
  server->Get("/api/state", [shared](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(StateJson(*shared->board->Latest().snapshot), "application/json");
  });
  server->Get("/metrics", [shared](const httplib::Request&, httplib::Response& response) {
    response.set_content(MetricsText(*shared->board->Latest().snapshot, shared->streams),
                         "text/plain; version=0.0.4");
  });
  server->Get("/events", [shared](const httplib::Request& request, httplib::Response& response) {
    ServeEvents(shared, request, response);
  });

  std::vector<std::string> hosts = {host};
  if (everywhere) hosts = {"::", "0.0.0.0"};
  std::string bound;
  int bport = -1;
  for (const std::string& candidate : hosts) {
    errno = 0;
    bport = port == 0 ? server->bind_to_any_port(candidate)
                      : (server->bind_to_port(candidate, port) ? port : -1);
    if (bport > 0) {
      bound = candidate;
      break;
    }
  }
  if (bport <= 0) {
    error = "cannot listen on " + HostPortText(host, port) + ": " +
            (errno ? std::strerror(errno) : "no address");
    return false;
  }
  m_url = "http://" + HostPortText(bound, bport) + "/";
  m_server = std::move(server);
  httplib::Server* running = m_server.get();
  m_thread = std::thread([running] { running->listen_after_bind(); });
  // stop() only ends a loop that has begun.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!m_server->is_running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}
