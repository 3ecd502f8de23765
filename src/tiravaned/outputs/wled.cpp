/*
 * Drives one LED controller from a poll loop through a non-blocking UDP socket. The constructor
 * starts a host lookup and TakeAddress turns its result into a connected socket; Show then cuts
 * each frame into packets and SendPending sends them, pausing while the socket is full until
 * OnPoll goes on. Fail drops the socket, after which Tick starts a new lookup. Whether m_socket is
 * valid therefore decides if the poll and tick methods serve the lookup or the sending.
 */
#include "outputs/wled.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log.h"
#include "outputs/keys.h"
#include "outputs/pump.h"
#include "timeutils.h"

namespace {

// With their headers the two packet kinds come to 490 * 3 + 2 = 1472 and 489 * 3 + 4 = 1471 bytes,
// which fit a 1500-byte Ethernet MTU after the IPv4 and UDP headers.
constexpr int kDrgbMax = 490;
constexpr int kDnrgbMax = 489;
constexpr int kNeverTimeout = 255;
constexpr int64_t kRetryUs = 2000000;

}  // namespace

std::unique_ptr<COutput> CWledOutput::Create(const SOutputSetup& setup, std::string& error,
                                             int& errorline) {
  SWledSettings settings;
  if (!CheckOutputKeys(setup, {"host", "port", "timeout"}, error, errorline) ||
      !ReadRequiredKey(setup, "host", settings.host, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadIntKey(setup, "timeout", 1, 255, settings.timeout, error, errorline))
    return nullptr;
  return std::make_unique<CWledOutput>(setup.name, setup.leds, settings);
}

std::vector<std::vector<uint8_t>> WledPackets(const std::vector<uint8_t>& rgb, int timeout) {
  size_t leds = rgb.size() / 3;
  std::vector<std::vector<uint8_t>> packets;
  if (leds <= kDrgbMax) {
    std::vector<uint8_t> packet{2, uint8_t(timeout)};
    packet.insert(packet.end(), rgb.begin(), rgb.begin() + leds * 3);
    packets.push_back(std::move(packet));
    return packets;
  }
  for (size_t start = 0; start < leds; start += kDnrgbMax) {
    size_t count = std::min<size_t>(kDnrgbMax, leds - start);
    // The start index counts LEDs, not bytes. 1000 LEDs give packets starting at 0, 489 and 978,
    // the last with 22 LEDs and index bytes 3 and 210.
    std::vector<uint8_t> packet{4, uint8_t(timeout), uint8_t(start >> 8), uint8_t(start & 0xff)};
    packet.insert(packet.end(), rgb.begin() + start * 3, rgb.begin() + (start + count) * 3);
    packets.push_back(std::move(packet));
  }
  return packets;
}

CWledOutput::CWledOutput(std::string name, int ledcount, SWledSettings settings)
    : COutput(std::move(name), ledcount), m_settings(std::move(settings)) {
  m_resolver.Start(m_settings.host, m_settings.port, SOCK_DGRAM);
}

void CWledOutput::Show(const std::vector<uint8_t>& rgb, int64_t nowus) {
  // Tick passes m_frame itself for a resend; the self-assignment leaves it as it is.
  m_frame = rgb;
  m_packets = WledPackets(rgb, m_settings.timeout);
  // Packets of the previous frame that are still unsent are dropped in favour of the new one.
  // Without a socket the new ones wait for TakeAddress, on a full one for POLLOUT.
  m_nextpacket = 0;
  if (m_socket.Valid() && !m_blocked) SendPending(nowus);
}

int CWledOutput::PollFd() const { return m_socket.Valid() ? m_socket.Get() : m_resolver.PollFd(); }

short CWledOutput::PollEvents() const {
  if (!m_socket.Valid()) return m_resolver.PollFd() >= 0 ? POLLIN : 0;
  // poll reports POLLERR even when no event is asked for, so OnPoll still learns of errors.
  return m_blocked ? POLLOUT : 0;
}

void CWledOutput::OnPoll(short revents, int64_t nowus) {
  if (!m_socket.Valid()) {
    TakeAddress(nowus);
    return;
  }
  if (revents & POLLERR) {
    // An ICMP error from an earlier packet (often "port unreachable" while the device boots):
    // reading it clears it; the next frame tries again.
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(m_socket.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
  }
  if (revents & POLLOUT) {
    m_blocked = false;
    SendPending(nowus);
  }
}

int64_t CWledOutput::NextTick() const {
  if (!m_socket.Valid()) {
    if (m_resolver.PollFd() >= 0) return std::numeric_limits<int64_t>::max();
    // A lookup that is busy but has no descriptor to wait on asks for a tick at once, so that Tick
    // can try to take its result. With none running, the next tick is the retry.
    return m_resolver.Busy() ? 0 : m_retryus;
  }
  if (m_frame.empty() || m_blocked || m_settings.timeout == kNeverTimeout)
    return std::numeric_limits<int64_t>::max();
  // Resend at half the timeout so that a still picture keeps the device in realtime mode.
  return m_sentus + int64_t(m_settings.timeout) * 500000;
}

void CWledOutput::Tick(int64_t nowus) {
  if (!m_socket.Valid()) {
    // The pause after a failure is not checked here; it comes from the time NextTick gives.
    if (!m_resolver.Busy())
      m_resolver.Start(m_settings.host, m_settings.port, SOCK_DGRAM);
    else
      TakeAddress(nowus);
    return;
  }
  if (nowus >= NextTick()) Show(m_frame, nowus);
}

void CWledOutput::Flush(int64_t timeoutus) {
  // Without a socket, only a lookup under way can still bring the frame out.
  PumpOutput(*this, GetTimeUs() + timeoutus, [this] {
    return m_socket.Valid() ? m_nextpacket >= m_packets.size() : !m_resolver.Busy();
  });
}

void CWledOutput::TakeAddress(int64_t nowus) {
  std::vector<SocketAddress> addresses;
  std::string error;
  if (!m_resolver.Take(addresses, error)) return;
  if (addresses.empty()) {
    Fail("cannot resolve " + m_settings.host + ": " + error, nowus);
    return;
  }
  const SocketAddress& address = addresses.front();
  CUniqueFd fd(socket(address.addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    Fail(std::string("cannot create a socket: ") + strerror(errno), nowus);
    return;
  }
  // On a UDP socket this sends nothing: it fixes the destination for send and lets ICMP errors
  // come back as ECONNREFUSED.
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.len) != 0) {
    Fail("cannot reach " + m_settings.host + ": " + strerror(errno), nowus);
    return;
  }
  m_socket = std::move(fd);
  m_blocked = false;
  if (!m_lasterror.empty()) Log(LogLevel::Info, "output " + Name() + ": sending again");
  m_lasterror.clear();
  ReportSending();
  // Brings out the newest frame shown while there was no socket.
  SendPending(nowus);
}

void CWledOutput::SendPending(int64_t nowus) {
  while (m_nextpacket < m_packets.size()) {
    const std::vector<uint8_t>& packet = m_packets[m_nextpacket];
    if (send(m_socket.Get(), packet.data(), packet.size(), MSG_NOSIGNAL) >= 0) {
      ++m_nextpacket;
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // m_nextpacket still points at the refused packet, so sending resumes with it.
      m_blocked = true;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == ECONNREFUSED || errno == ENOBUFS) {
      // Nobody listens right now, or the interface queue is full: this packet is lost, as any
      // UDP packet may be; the following ones still go out.
      ++m_nextpacket;
      continue;
    }
    Fail("cannot send to " + m_settings.host + ": " + strerror(errno), nowus);
    return;
  }
  // Reached only when every packet was sent or given up, so the resend interval does not restart
  // for a frame that is stuck halfway.
  m_sentus = nowus;
}

void CWledOutput::Fail(const std::string& error, int64_t nowus) {
  // A failure that repeats with each retry is logged once; TakeAddress clears the text when a
  // socket is up again.
  if (error != m_lasterror) Log(LogLevel::Warning, "output " + Name() + ": " + error);
  m_lasterror = error;
  ReportFailure(OutputState::Unreachable, error);
  // The frame, its packets and m_nextpacket stay, so a later socket goes on with the packet that
  // failed unless a new frame has come.
  m_socket.Reset();
  m_blocked = false;
  m_retryus = nowus + kRetryUs;
}
