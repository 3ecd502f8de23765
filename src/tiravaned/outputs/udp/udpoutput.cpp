#include "outputs/udp/udpoutput.h"

#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

#include "log.h"
#include "outputs/io/flushpump.h"
#include "textutils.h"
#include "timeutils.h"

CUniqueFd OpenUdpSocket(int family, bool broadcast, bool multicast) {
  CUniqueFd fd(socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fd;
  int one = 1;
  if (broadcast && setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) != 0)
    return CUniqueFd();
  if (multicast) {
    // Lighting networks are one segment; a receiver on this machine (a visualiser) joins too.
    unsigned char ttl = 1, loop = 1;
    if (setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0 ||
        setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)) != 0)
      return CUniqueFd();
  }
  return fd;
}

CUdpOutput::CUdpOutput(std::string name, int ledcount, SUdpTarget target)
    : COutput(std::move(name), ledcount), m_target(std::move(target)) {
  if (m_target.host.empty())
    OpenMulticast(0);
  else
    m_resolver.Start(m_target.host, m_target.port, SOCK_DGRAM);
}

sockaddr_in CUdpOutput::PacketAddress(size_t /*index*/) const { return sockaddr_in{}; }

namespace {

// Errors that ICMP brings back from the way to the receiver or from the receiver itself.
bool IsRefusal(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH || err == EHOSTDOWN;
}

// The most datagrams the kernel cuts one send into, and the most bytes of a send, the payload of
// one IPv4 datagram.
constexpr size_t kMostSegments = 64;
constexpr size_t kMostSegmentBytes = 65507;

// True when the kernel cuts a run of datagrams sent at once apart (UDP_SEGMENT, Linux 4.18 on);
// an older one would send the run as one datagram.
bool CanSegment(int fd) {
  int size = 0;
  socklen_t len = sizeof(size);
  return getsockopt(fd, SOL_UDP, UDP_SEGMENT, &size, &len) == 0;
}

// The control message of a send whose datagrams are size bytes each.
struct SSegmentSize {
  void Into(msghdr& header, uint16_t size) {
    header.msg_control = bytes;
    header.msg_controllen = sizeof(bytes);
    cmsghdr* message = CMSG_FIRSTHDR(&header);
    message->cmsg_level = SOL_UDP;
    message->cmsg_type = UDP_SEGMENT;
    message->cmsg_len = CMSG_LEN(sizeof(size));
    std::memcpy(CMSG_DATA(message), &size, sizeof(size));
  }
  alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(uint16_t))];
};

// The error's text as it continues a sentence: "connection refused".
std::string ErrorText(int err) {
  std::string text = strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

void CUdpOutput::Show(const std::vector<uint8_t>& rgb, int64_t nowus) {
  m_frame = rgb;
  m_counted = false;
  m_letgo = false;
  Build(nowus);
}

void CUdpOutput::LetGo(int64_t nowus) {
  m_letgo = true;
  std::vector<std::vector<uint8_t>> ending = EndPackets(m_frame);
  if (ending.empty()) return;
  // After what of the last frame is still to go.
  if (m_nextpacket >= m_packets.size()) {
    m_packets.clear();
    m_nextpacket = 0;
  }
  m_packets.insert(m_packets.end(), std::make_move_iterator(ending.begin()),
                   std::make_move_iterator(ending.end()));
  if (m_socket.Valid() && !m_blocked) SendPending(nowus);
}

void CUdpOutput::Build(int64_t nowus) {
  BuildPackets(m_frame, m_packets);
  m_nextpacket = 0;
  m_lost = false;
  if (m_socket.Valid() && !m_blocked) SendPending(nowus);
}

int CUdpOutput::PollFd() const { return m_socket.Valid() ? m_socket.Get() : m_resolver.PollFd(); }

short CUdpOutput::PollEvents() const {
  if (!m_socket.Valid()) return m_resolver.PollFd() >= 0 ? POLLIN : 0;
  return m_blocked ? POLLOUT : 0;
}

void CUdpOutput::OnPoll(short revents, int64_t nowus) {
  if (!m_socket.Valid()) {
    TakeAddress(nowus);
    return;
  }
  if (revents & POLLERR) {
    // An ICMP error from an earlier datagram (often "port unreachable" while the controller
    // boots): reading it clears it; the next frame tries again.
    int err = 0;
    socklen_t len = sizeof(err);
    getsockopt(m_socket.Get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) Refused(err);
  }
  if (revents & POLLOUT) {
    m_blocked = false;
    SendPending(nowus);
  }
}

int64_t CUdpOutput::NextTick() const {
  if (!m_socket.Valid()) {
    if (m_resolver.PollFd() >= 0) return kNever;
    return m_resolver.Busy() ? 0 : m_retryus;
  }
  if (m_frame.empty() || m_blocked || m_letgo || m_target.resendus == kNever) return kNever;
  return m_sentus + m_target.resendus;
}

void CUdpOutput::Tick(int64_t nowus) {
  if (!m_socket.Valid()) {
    if (m_target.host.empty())
      OpenMulticast(nowus);
    else if (!m_resolver.Busy())
      m_resolver.Start(m_target.host, m_target.port, SOCK_DGRAM);
    else
      TakeAddress(nowus);
    return;
  }
  if (nowus >= NextTick()) Build(nowus);
}

void CUdpOutput::Flush(int64_t timeoutus) {
  // Without a socket, only a lookup under way can still bring the frame out.
  FlushPumpOutput(*this, GetTimeUs() + timeoutus, [this] {
    return m_socket.Valid() ? m_nextpacket >= m_packets.size() : !m_resolver.Busy();
  });
}

void CUdpOutput::OpenMulticast(int64_t nowus) {
  CUniqueFd fd = OpenUdpSocket(AF_INET, false, true);
  if (!fd.Valid()) {
    Fail(std::string("cannot create a socket: ") + strerror(errno), nowus);
    return;
  }
  m_socket = std::move(fd);
  m_blocked = false;
  SendPending(nowus);
}

void CUdpOutput::TakeAddress(int64_t nowus) {
  std::vector<SocketAddress> addresses;
  std::string error;
  if (!m_resolver.Take(addresses, error)) return;
  if (addresses.empty()) {
    Fail("cannot resolve " + m_target.host + ": " + error, nowus);
    return;
  }
  const SocketAddress& address = addresses.front();
  CUniqueFd fd = OpenUdpSocket(address.addr.ss_family, m_target.broadcast, false);
  if (!fd.Valid()) {
    Fail(std::string("cannot create a socket: ") + strerror(errno), nowus);
    return;
  }
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.addr), address.len) != 0) {
    Fail("cannot reach " + m_target.host + ": " + strerror(errno), nowus);
    return;
  }
  m_segments = CanSegment(fd.Get());
  m_socket = std::move(fd);
  m_blocked = false;
  SendPending(nowus);
}

size_t CUdpOutput::Run(size_t first) const {
  // Datagrams of one size, of which the last may be shorter: the kernel cuts the send every
  // size bytes.
  const size_t size = m_packets[first].size();
  if (!m_segments || size == 0) return 1;
  size_t count = 1, bytes = size;
  while (first + count < m_packets.size() && count < kMostSegments) {
    const size_t next = m_packets[first + count].size();
    if (next == 0 || next > size || bytes + next > kMostSegmentBytes) break;
    count++;
    bytes += next;
    if (next < size) break;
  }
  return count;
}

void CUdpOutput::SendPending(int64_t nowus) {
  if (m_nextpacket >= m_packets.size()) return;
  // The datagrams go out in batches of one sendmmsg each, far cheaper than a call per datagram
  // for the hundreds of universes of an LED wall; with segmentation each message of a batch is a
  // run of datagrams, which takes the way down the stack once. A batch stops at the first
  // message the kernel does not take; sent again, that one reports its error.
  constexpr size_t kBatch = 64;
  mmsghdr messages[kBatch];
  size_t carried[kBatch];  // the datagrams of each message
  SSegmentSize sizes[kBatch];
  sockaddr_in addresses[kBatch];
  m_pieces.resize(m_packets.size());
  while (m_nextpacket < m_packets.size()) {
    size_t batch = 0;
    for (size_t first = m_nextpacket; batch < kBatch && first < m_packets.size(); batch++) {
      const size_t count = Run(first);
      for (size_t i = first; i < first + count; i++)
        m_pieces[i] = {m_packets[i].data(), m_packets[i].size()};
      mmsghdr& message = messages[batch];
      message = {};
      message.msg_hdr.msg_iov = &m_pieces[first];
      message.msg_hdr.msg_iovlen = count;
      if (count > 1) sizes[batch].Into(message.msg_hdr, uint16_t(m_packets[first].size()));
      if (m_target.host.empty()) {
        addresses[batch] = PacketAddress(first);
        message.msg_hdr.msg_name = &addresses[batch];
        message.msg_hdr.msg_namelen = sizeof(addresses[batch]);
      }
      carried[batch] = count;
      first += count;
    }
    const int rc = sendmmsg(m_socket.Get(), messages, static_cast<unsigned>(batch), MSG_NOSIGNAL);
    if (rc > 0) {
      for (int i = 0; i < rc; i++) m_nextpacket += carried[i];
      continue;
    }
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      m_blocked = true;
      return;
    }
    if (err == EINTR) continue;
    if (carried[0] > 1 && (err == EINVAL || err == EIO || err == EMSGSIZE)) {
      // The way to the host takes no runs (a device that computes no checksums, or datagrams
      // larger than the path's MTU, which only a datagram alone may be fragmented for): one
      // datagram a message from now on.
      m_segments = false;
      continue;
    }
    if (err == ENOBUFS || IsRefusal(err)) {
      // The interface queue is full, or the receiver refused an earlier datagram (the send
      // reports it and sends nothing): the message's first datagram is lost, the following ones
      // still go out.
      ++m_nextpacket;
      m_lost = true;
      if (err != ENOBUFS) Refused(err);
      continue;
    }
    Fail(ErrorText(err), nowus, true);
    return;
  }
  m_sentus = nowus;
  if (m_lost) return;
  // One frame out whole does not end an episode: a refusing receiver lets every other datagram
  // through, and its ICMP answer comes after the datagram. A socket that opens and fails the same
  // way again stays quiet.
  m_cleanframes++;
  if (!m_lasterror.empty() && m_cleanframes >= 2) {
    Log(LogLevel::Info, "output " + Name() + ": sending again");
    m_lasterror.clear();
    ReportSending();
  }
  if (!m_counted && m_lasterror.empty()) {
    m_counted = true;
    ReportSent(m_frame);
  }
}

std::string UdpTargetText(const SUdpTarget& target) {
  std::string text = target.host.empty() ? "multicast, port " + std::to_string(target.port)
                                         : HostPortText(target.host, target.port);
  return target.detail.empty() ? text : text + " (" + target.detail + ")";
}

std::string CUdpOutput::Target() const { return UdpTargetText(m_target); }

void CUdpOutput::Refused(int err) {
  m_lost = true;
  Trouble(ErrorText(err), true);
}

void CUdpOutput::Fail(const std::string& error, int64_t nowus, bool sending) {
  Trouble(error, sending);
  m_socket.Reset();
  m_blocked = false;
  m_retryus = nowus + kRetryUs;
}

void CUdpOutput::Trouble(const std::string& error, bool sending) {
  if (error != m_lasterror)
    Log(LogLevel::Warning,
        "output " + Name() + ": " + (sending ? "cannot send to " + Target() + ": " : "") + error);
  m_lasterror = error;
  m_cleanframes = 0;
  ReportFailure(OutputState::Unreachable, error);
}
