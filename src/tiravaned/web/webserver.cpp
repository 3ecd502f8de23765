#include "webserver.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "metricstext.h"
#include "page.h"
#include "statejson.h"
#include "textutils.h"

namespace {

// Connections beyond the workers wait in a queue of this length; beyond that the accept loop
// waits, and the kernel's backlog holds the rest. Every descriptor the view takes is counted, so
// a flood of browsers cannot take the ones the lights need.
constexpr size_t kWorkers = CWebServer::kMaxStreams + 4;
constexpr size_t kQueued = 16;
// A reader that takes nothing for this long is dropped.
constexpr time_t kWriteTimeoutS = 1;
constexpr time_t kReadTimeoutS = 2;
constexpr time_t kKeepAliveS = 1;
constexpr size_t kMaxBody = 64 * 1024;
// A comment on an idle stream finds the browsers that left.
constexpr std::chrono::seconds kHeartbeat{15};
// How long the destructor waits for the connections to end.
constexpr std::chrono::milliseconds kStopWait{1500};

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

  // Jobs still queued are dropped with their sockets, which the ending process closes: a job
  // could wait for a slow peer.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    jobs.clear();
    work.notify_all();
    space.notify_all();
  }
};

}  // namespace

struct SWebShared {
  std::shared_ptr<CSnapshotBoard> board;
  std::shared_ptr<SWorkPool> pool = std::make_shared<SWorkPool>();
  std::atomic<int> streams{0};
  // Set when a worker was left running at shutdown: the server must then outlive it.
  std::atomic<bool> abandoned{false};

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

// The connection workers: a fixed set of threads and a bounded queue. When the view stops, the
// workers get a short while to finish; one that does not (a peer trickling a request) is left
// behind, detached, and the server it runs in is then never destroyed.
class CWorkers : public httplib::TaskQueue {
 public:
  explicit CWorkers(std::shared_ptr<SWebShared> shared) : m_shared(std::move(shared)) {
    m_shared->pool->running = kWorkers;
    for (size_t i = 0; i < kWorkers; i++) m_threads.emplace_back(Work, m_shared->pool);
  }

  ~CWorkers() override {
    for (std::thread& thread : m_threads)
      if (thread.joinable()) thread.join();
  }

  void enqueue(std::function<void()> fn) override {
    SWorkPool& pool = *m_shared->pool;
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.space.wait(lock, [&] { return pool.jobs.size() < kQueued || pool.closing; });
    if (pool.closing) return;
    pool.jobs.push_back(std::move(fn));
    pool.work.notify_one();
  }

  void shutdown() override {
    SWorkPool& pool = *m_shared->pool;
    pool.Close();
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (pool.done.wait_for(lock, kStopWait, [&] { return pool.running == 0; })) return;
    lock.unlock();
    m_shared->abandoned = true;
    for (std::thread& thread : m_threads) thread.detach();
  }

 private:
  static void Work(std::shared_ptr<SWorkPool> pool) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
      pool->work.wait(lock, [&] { return !pool->jobs.empty() || pool->closing; });
      if (pool->closing) break;
      std::function<void()> job = std::move(pool->jobs.front());
      pool->jobs.pop_front();
      pool->space.notify_one();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
    pool->running--;
    pool->done.notify_all();
  }

  std::shared_ptr<SWebShared> m_shared;
  std::vector<std::thread> m_threads;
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

bool IsBeyondLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return false;
  in_addr v4 = {};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
  return true;
}

CWebServer::CWebServer(std::shared_ptr<CSnapshotBoard> board)
    : m_board(std::move(board)), m_shared(std::make_shared<SWebShared>()) {
  m_shared->board = m_board;
}

CWebServer::~CWebServer() { Stop(); }

bool CWebServer::Stop() {
  m_board->Close();
  // The accept loop may wait for room in the queue: free it before stopping the loop.
  m_shared->pool->Close();
  if (m_server) m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  if (!m_shared->abandoned) return true;
  // A worker left behind still runs in the server.
  m_server.release();
  return false;
}

bool CWebServer::Start(const std::string& host, int port, std::string& error) {
  auto server = std::make_unique<httplib::Server>();
  std::shared_ptr<SWebShared> shared = m_shared;
  server->new_task_queue = [shared] { return new CWorkers(shared); };
  server->set_read_timeout(kReadTimeoutS, 0);
  server->set_write_timeout(kWriteTimeoutS, 0);
  server->set_keep_alive_timeout(kKeepAliveS);
  server->set_payload_max_length(kMaxBody);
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
