#include "outputs/olalink.h"

#include <arpa/inet.h>
#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/ClientArgs.h>
#include <ola/client/OlaClient.h>
#include <ola/client/Result.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPConnector.h>
#include <ola/network/TCPSocket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "outputs/io/backoff.h"
#include "textutils.h"
#include "uniquefd.h"

namespace {

constexpr int64_t kFirstBackoffUs = 500000;
constexpr int64_t kLastBackoffUs = 8000000;
constexpr int kConnectSeconds = 2;
// A refused frame goes again after this, so that a universe patched later lights up.
constexpr unsigned kRefusedRetryMs = 1000;

// The OLA thread's own clock: its timeouts run on the select server, not on the event loop.
int64_t ThreadNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class COlaClientLink final : public COlaLink {
 public:
  COlaClientLink(uint32_t ipv4, int port, unsigned first);
  ~COlaClientLink() override;
  COlaClientLink(const COlaClientLink&) = delete;
  COlaClientLink& operator=(const COlaClientLink&) = delete;

  void Send(std::vector<std::vector<uint8_t>> universes, std::vector<uint8_t> leds) override;
  int PollFd() const override;
  SNews Take() override;
  bool WaitSent(int64_t timeoutus) override;

 private:
  struct CImpl;
  std::unique_ptr<CImpl> m_impl;
};

}  // namespace

struct COlaClientLink::CImpl {
  CImpl(uint32_t ipv4, int port, unsigned first)
      : address(ola::network::IPV4Address(ipv4), uint16_t(port)),
        target(HostPortText(ola::network::IPV4Address(ipv4).ToString(), port)),
        first(first),
        event(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        connector(&server),
        backoff(kFirstBackoffUs, kLastBackoffUs) {}

  // Both sides, under mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false;  // a frame waits for the thread
  std::vector<std::vector<uint8_t>> universes;
  std::vector<uint8_t> leds;
  bool inflight = false;
  SNews news;

  // Fixed from the start.
  const ola::network::IPV4SocketAddress address;
  const std::string target;
  const unsigned first;
  CUniqueFd event;

  // The OLA thread's alone. Member order decides teardown: the client goes before its socket,
  // both before the connector and the select server they use.
  ola::io::SelectServer server;
  ola::network::TCPConnector connector;
  std::unique_ptr<ola::network::TCPSocket> socket;
  std::unique_ptr<ola::client::OlaClient> client;
  ola::SingleUseCallback0<void>* closehandler = nullptr;  // given to client, until it runs
  CBackoff backoff;
  int awaiting = 0;             // answers still due for the frame in flight
  std::string refusal;          // the first refusal among them
  std::vector<uint8_t> flight;  // that frame's LEDs
  // The last frame sent, for olad again after a new connection (a restarted olad has none).
  std::vector<std::vector<uint8_t>> last;
  std::vector<uint8_t> lastleds;
  bool retrying = false;  // a retry of a refused frame is due
  std::thread thread;

  void Notify() {
    const uint64_t one = 1;
    (void)!write(event.Get(), &one, sizeof(one));
    changed.notify_all();
  }

  void Connect() {
    connector.Connect(address, ola::TimeInterval(kConnectSeconds, 0),
                      ola::NewSingleCallback(this, &CImpl::Connected));
  }

  void Connected(int fd, int error) {
    if (fd < 0) {
      Down("cannot connect to olad at " + target + ": " +
           (error ? std::string(strerror(error)) : "timed out"));
      return;
    }
    socket = std::make_unique<ola::network::TCPSocket>(fd);
    client = std::make_unique<ola::client::OlaClient>(socket.get());
    if (!client->Setup()) {
      Drop();
      Down("cannot set up a client of olad at " + target);
      return;
    }
    server.AddReadDescriptor(socket.get());
    closehandler = ola::NewSingleCallback(this, &CImpl::Closed);
    client->SetCloseHandler(closehandler);
    {
      std::lock_guard<std::mutex> lock(mutex);
      news.up = true;
      news.refused = false;
      news.error.clear();
      if (!pending && !last.empty()) {
        universes = last;
        leds = lastleds;
        pending = true;
      }
    }
    Notify();
    SendNext();
  }

  void Closed() {
    closehandler = nullptr;  // run, and so gone
    // The client is closing its channel still: it goes on the next turn of the loop.
    server.Execute(ola::NewSingleCallback(this, &CImpl::Lost));
  }

  void Lost() {
    Drop();
    Down("olad at " + target + " closed the connection");
  }

  void Drop() {
    // Out of the select server before Stop closes the socket: the server would otherwise keep
    // it under its number, which the next connection's socket is given, and never see that
    // connection complete.
    if (socket) server.RemoveReadDescriptor(socket.get());
    if (client) {
      // libola frees neither a close handler that never ran nor the calls olad did not answer
      // yet: the handler goes here, the calls with the channel that Stop closes.
      client->SetCloseHandler(nullptr);
      delete closehandler;
      closehandler = nullptr;
      client->Stop();
    }
    client.reset();
    socket.reset();
    awaiting = 0;
  }

  void Down(const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      inflight = false;
      news.up = false;
      news.refused = false;
      if (why != news.error) news.failures++;
      news.error = why;
    }
    Notify();
    const int64_t nowus = ThreadNowUs();
    const int64_t waitus = backoff.Failed(nowus) - nowus;
    server.RegisterSingleTimeout(unsigned(waitus / 1000),
                                 ola::NewSingleCallback(this, &CImpl::Connect));
  }

  void SendNext() {
    std::vector<std::vector<uint8_t>> frame;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!pending || inflight || !client) return;
      frame.swap(universes);
      flight.swap(leds);
      pending = false;
      inflight = true;
    }
    last = frame;
    lastleds = flight;
    awaiting = int(frame.size());
    refusal.clear();
    for (size_t i = 0; i < frame.size(); i++) {
      ola::DmxBuffer buffer(frame[i].data(), unsigned(frame[i].size()));
      const unsigned universe = first + unsigned(i);
      ola::client::SendDMXArgs args(ola::NewSingleCallback(this, &CImpl::Answered, universe));
      client->SendDMX(universe, buffer, args);
    }
  }

  void Answered(unsigned universe, const ola::client::Result& result) {
    if (!result.Success() && refusal.empty())
      refusal = "olad refuses universe " + std::to_string(universe) + ": " + result.Error();
    if (--awaiting > 0 || !client) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      inflight = false;
      if (refusal.empty()) {
        news.up = true;
        news.refused = false;
        news.error.clear();
        news.frames++;
        news.sent = flight;
      } else {
        if (refusal != news.error || news.up) news.failures++;
        news.up = false;
        news.refused = true;
        news.error = refusal;
      }
    }
    // Whole frames taken: a working daemon, whose next loss waits the shortest time again.
    if (refusal.empty()) {
      backoff.Succeeded();
    } else if (!retrying) {
      retrying = true;
      server.RegisterSingleTimeout(kRefusedRetryMs, ola::NewSingleCallback(this, &CImpl::Retry));
    }
    Notify();
    SendNext();
  }

  // The refused frame again, unless a newer one came meanwhile.
  void Retry() {
    retrying = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (pending || inflight || !news.refused || last.empty()) return;
      universes = last;
      leds = lastleds;
      pending = true;
    }
    SendNext();
  }
};

COlaClientLink::COlaClientLink(uint32_t ipv4, int port, unsigned first)
    : m_impl(std::make_unique<CImpl>(ipv4, port, first)) {
  CImpl* impl = m_impl.get();
  impl->server.Execute(ola::NewSingleCallback(impl, &CImpl::Connect));
  impl->thread = std::thread([impl] {
    impl->server.Run();
    impl->Drop();
    // What the loop handed over after the end is dropped with the server.
    impl->server.DrainCallbacks();
  });
}

COlaClientLink::~COlaClientLink() {
  m_impl->server.Terminate();
  m_impl->thread.join();
}

void COlaClientLink::Send(std::vector<std::vector<uint8_t>> universes, std::vector<uint8_t> leds) {
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->universes = std::move(universes);
    m_impl->leds = std::move(leds);
    m_impl->pending = true;
  }
  CImpl* impl = m_impl.get();
  impl->server.Execute(ola::NewSingleCallback(impl, &CImpl::SendNext));
}

int COlaClientLink::PollFd() const { return m_impl->event.Get(); }

COlaLink::SNews COlaClientLink::Take() {
  uint64_t count;
  (void)!read(m_impl->event.Get(), &count, sizeof(count));
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->news;
}

bool COlaClientLink::WaitSent(int64_t timeoutus) {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, std::chrono::microseconds(timeoutus), [this] {
    const CImpl& impl = *m_impl;
    return (!impl.pending && !impl.inflight) ||
           (!impl.news.up && !impl.news.refused && !impl.news.error.empty());
  });
}

COlaLink* TiravanedOlaLink(uint32_t ipv4, int port, unsigned first) {
  return new COlaClientLink(ipv4, port, first);
}
