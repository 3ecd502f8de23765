/*
 * Sends frames to an Open Pixel Control server through a non-blocking state machine that the event
 * loop drives. Resolving yields a list of addresses, Connecting tries them in order, Connected
 * writes frames, and Waiting sits out the pause after a loss before resolving afresh. OnPoll and
 * Tick move the machine on, while PollFd, PollEvents and NextTick tell the loop what to wait for
 * in each state. A frame moves from m_pending into the writer, with its colours kept in m_onway
 * until it has gone out whole and is reported.
 */
#include "outputs/opc.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "log.h"
#include "outputs/io/flushpump.h"
#include "outputs/sectionkeys.h"
#include "timeutils.h"

namespace {

constexpr int64_t kFirstBackoffUs = 500000;
constexpr int64_t kLastBackoffUs = 8000000;
// A host that does not answer at all would otherwise hold a connect for minutes.
constexpr int64_t kConnectUs = 5000000;

}  // namespace

std::unique_ptr<COutput> COpcOutput::Create(const SOutputSetup& setup, std::string& error,
                                            int& errorline) {
  SOpcSettings settings;
  if (!CheckOutputKeys(setup, {"host", "port", "channel"}, error, errorline) ||
      !ReadRequiredKey(setup, "host", settings.host, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadIntKey(setup, "channel", 0, 255, settings.channel, error, errorline))
    return nullptr;
  // With three channels this is 65535 / 3 = 21845 LEDs, with four 16383; a larger frame's length
  // would be cut to its low 16 bits in OpcFrame.
  const int most = OpcMaxLeds(setup.channels);
  if (setup.leds > most) {
    error = "leds must be at most " + std::to_string(most) + " for an opc output" +
            (setup.channels == 4 ? " with four channels" : "");
    errorline = setup.line;
    return nullptr;
  }
  // A check of the configuration ends here, before the constructor would start resolving the host.
  if (setup.checkonly) return CheckedOutput(setup, OpcTargetText(settings));
  return std::make_unique<COpcOutput>(setup.name, setup.leds, settings);
}

std::vector<uint8_t> OpcFrame(int channel, const std::vector<uint8_t>& rgb) {
  size_t length = rgb.size();
  // For 300 RGB LEDs the length is 900 (0x0384), so the header ends in the bytes 3 and 132.
  const uint8_t header[] = {uint8_t(channel), 0, uint8_t(length >> 8), uint8_t(length & 0xff)};
  std::vector<uint8_t> frame(sizeof(header) + rgb.size());
  std::copy(std::begin(header), std::end(header), frame.begin());
  std::copy(rgb.begin(), rgb.end(), frame.begin() + sizeof(header));
  return frame;
}

std::string OpcTargetText(const SOpcSettings& settings) {
  return HostPortText(settings.host, settings.port) + " (channel " +
         std::to_string(settings.channel) + ")";
}

COpcOutput::COpcOutput(std::string name, int ledcount, SOpcSettings settings)
    : COutput(std::move(name), ledcount),
      m_settings(std::move(settings)),
      m_backoffus(kFirstBackoffUs) {
  m_resolver.Start(m_settings.host, m_settings.port, SOCK_STREAM);
}

void COpcOutput::Show(const std::vector<uint8_t>& rgb, int64_t nowus) {
  m_pending = rgb;
  m_haspending = true;
  // In every other case the frame just waits: Connected starts it once the link is up, and
  // WriteFrame picks it up when the frame before it is done.
  if (m_state == State::Connected && !m_writer.Busy()) StartFrame(nowus);
}

int COpcOutput::PollFd() const {
  return m_state == State::Resolving ? m_resolver.PollFd() : m_socket.Get();
}

short COpcOutput::PollEvents() const {
  switch (m_state) {
    case State::Resolving:
      return m_resolver.PollFd() >= 0 ? POLLIN : 0;
    case State::Connecting:
      return POLLOUT;
    case State::Connected:
      // POLLOUT is asked for only while a frame is unfinished, since an idle socket is nearly
      // always writable and would wake the loop without end. POLLIN stays on so that a closing
      // server is noticed between frames.
      return POLLIN | (m_writer.Busy() ? POLLOUT : 0);
    case State::Waiting:
      break;
  }
  return 0;
}

void COpcOutput::OnPoll(short revents, int64_t nowus) {
  switch (m_state) {
    case State::Resolving:
      TakeAddresses(nowus);
      return;
    case State::Connecting: {
      int err = 0;
      socklen_t len = sizeof(err);
      // A non-blocking connect leaves its result in SO_ERROR, and the socket turning writable says
      // only that the attempt has ended, not that it succeeded.
      if (getsockopt(m_socket.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err == 0) {
        Connected(nowus);
      } else {
        Log(LogLevel::Debug, "output " + Name() + ": connect: " + strerror(err));
        ConnectNext(nowus);
      }
      return;
    }
    case State::Connected:
      break;
    case State::Waiting:
      return;
  }
  if (revents & POLLIN) {
    // The server has nothing to say; what it sends is dropped, its end of the stream noticed.
    char buffer[4096];
    ssize_t n = recv(m_socket.Get(), buffer, sizeof(buffer), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Lost(n == 0 ? "connection closed" : std::string("connection lost: ") + strerror(errno),
           nowus);
      return;
    }
  }
  if (revents & (POLLHUP | POLLERR)) {
    Lost("connection lost", nowus);
    return;
  }
  if (revents & POLLOUT) WriteFrame(nowus);
}

int64_t COpcOutput::NextTick() const {
  switch (m_state) {
    case State::Resolving:
      // Without a descriptor to poll, 0 makes the tick due at once, so that Tick collects the
      // resolver's result.
      return m_resolver.PollFd() >= 0 ? std::numeric_limits<int64_t>::max() : 0;
    case State::Connecting:
    case State::Waiting:
      return m_deadlineus;
    case State::Connected:
      break;
  }
  return std::numeric_limits<int64_t>::max();
}

void COpcOutput::Tick(int64_t nowus) {
  switch (m_state) {
    case State::Resolving:
      TakeAddresses(nowus);
      break;
    case State::Connecting:
      if (nowus >= m_deadlineus) {
        Log(LogLevel::Debug, "output " + Name() + ": connect timed out");
        ConnectNext(nowus);
      }
      break;
    case State::Waiting:
      if (nowus >= m_deadlineus) {
        // The host is resolved again for each round, so a changed address is picked up.
        m_state = State::Resolving;
        m_resolver.Start(m_settings.host, m_settings.port, SOCK_STREAM);
      }
      break;
    case State::Connected:
      break;
  }
}

void COpcOutput::Flush(int64_t timeoutus) {
  // Waiting counts as finished, as the next attempt may lie seconds away; resolving and connecting
  // are still given the time that is left.
  FlushPumpOutput(*this, GetTimeUs() + timeoutus, [this] {
    return m_state == State::Waiting ||
           (m_state == State::Connected && !m_haspending && !m_writer.Busy());
  });
}

void COpcOutput::TakeAddresses(int64_t nowus) {
  std::string error;
  if (!m_resolver.Take(m_addresses, error)) return;
  if (m_addresses.empty()) {
    Lost("cannot resolve " + m_settings.host + ": " + error, nowus);
    return;
  }
  // Each new list is tried from its start; ConnectNext moves the index on, so a failed address is
  // not tried twice in a round.
  m_nextaddress = 0;
  ConnectNext(nowus);
}

void COpcOutput::ConnectNext(int64_t nowus) {
  // Gives up the attempt that failed or timed out before the next address is tried.
  m_socket.Reset();
  while (m_nextaddress < m_addresses.size()) {
    const SocketAddress& address = m_addresses[m_nextaddress++];
    CUniqueFd fd(socket(address.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) continue;
    // Frames are small and latency is all that matters.
    int one = 1;
    setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    int rc = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.len);
    // EINPROGRESS is the normal answer of a non-blocking connect; any other error moves on to the
    // next address at once.
    if (rc != 0 && errno != EINPROGRESS) continue;
    m_socket = std::move(fd);
    if (rc == 0) {
      Connected(nowus);
    } else {
      m_state = State::Connecting;
      // The limit holds for each address: two that never answer take about 10 s before Lost is
      // called.
      m_deadlineus = nowus + kConnectUs;
    }
    return;
  }
  Lost("cannot connect to " + m_settings.host + " port " + std::to_string(m_settings.port), nowus);
}

// The backoff is left alone here, because only a frame written whole resets it.
void COpcOutput::Connected(int64_t nowus) {
  m_state = State::Connected;
  m_lasterror.clear();
  ReportSending();
  Log(LogLevel::Info, "output " + Name() + ": connected to " + m_settings.host + " port " +
                          std::to_string(m_settings.port));
  if (m_haspending) StartFrame(nowus);
}

// Every way of losing the link ends here. A repeated reason is logged once but counted each time.
// The waits run 0.5, 1, 2, 4 and then 8 s. The partly written frame is dropped, since a new
// connection must begin at a header, while m_pending is kept for it.
void COpcOutput::Lost(const std::string& why, int64_t nowus) {
  if (why != m_lasterror) Log(LogLevel::Warning, "output " + Name() + ": " + why);
  m_lasterror = why;
  ReportFailure(OutputState::Unreachable, why);
  m_socket.Reset();
  m_state = State::Waiting;
  m_deadlineus = nowus + m_backoffus;
  m_backoffus = std::min(m_backoffus * 2, kLastBackoffUs);
  m_writer.Drop();
}

void COpcOutput::StartFrame(int64_t nowus) {
  // The frame must be built before the swap, which leaves an old buffer in m_pending; m_haspending
  // then marks that buffer as nothing to send.
  m_writer.Start(OpcFrame(m_settings.channel, m_pending));
  m_onway.swap(m_pending);
  m_haspending = false;
  WriteFrame(nowus);
}

// Runs until the socket blocks, the link fails or no frame waits. After Blocked, POLLOUT brings
// the loop back here through OnPoll to go on with the same frame.
void COpcOutput::WriteFrame(int64_t nowus) {
  for (;;) {
    switch (m_writer.WriteTo(m_socket.Get(), true)) {
      case CFrameWriter::Result::Blocked:
        return;
      case CFrameWriter::Result::Failed:
        Lost(std::string("cannot send: ") + strerror(errno), nowus);
        return;
      case CFrameWriter::Result::Done:
        break;
    }
    // A server that takes whole frames is a working one; one that closes at once keeps the
    // waits growing.
    m_backoffus = kFirstBackoffUs;
    // m_onway must still hold the finished frame here, so this comes before the swap that replaces
    // it.
    ReportSent(m_onway);
    if (!m_haspending) return;
    m_writer.Start(OpcFrame(m_settings.channel, m_pending));
    m_onway.swap(m_pending);
    m_haspending = false;
  }
}
