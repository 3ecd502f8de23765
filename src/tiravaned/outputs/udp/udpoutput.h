// CUdpOutput: what the LED controllers fed over UDP share (WLED, DDP, E1.31, Art-Net,
// TPM2.NET). A type builds the datagrams of one frame; this class sends them without ever
// blocking the event loop: to a host looked up on the resolver's thread over a connected socket,
// or, without a host, each datagram to an address of its own (the multicast groups of E1.31). A
// receiver that refuses (connection refused, host or network unreachable, as ICMP tells) makes
// the output unreachable until two frames in a row go out without a refusal; datagrams keep going
// meanwhile, so that a receiver that comes up gets them at once. Any other send error closes the
// socket and the host is looked up again 2 s later. Either is logged once per episode. Receivers
// fall back to their own effects after a while without data (about 2.5 s for most), so a still
// picture is built and sent again, every second unless the type says otherwise; building it
// again lets sequence numbers advance, as receivers that drop repeated numbers want. Over a
// connected socket the datagrams of a frame go down the stack in runs that the kernel cuts apart
// (UDP segmentation), unless the way to the host refuses that; the receiver gets the same
// datagrams either way.
#ifndef TIRAVANED_OUTPUTS_UDP_UDPOUTPUT_H
#define TIRAVANED_OUTPUTS_UDP_UDPOUTPUT_H

#include <netinet/in.h>
#include <sys/uio.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "outputs/io/resolver.h"
#include "outputs/output.h"
#include "uniquefd.h"

// The datagrams of one frame, in sending order. Built into the same vectors frame after frame, so
// that a frame of hundreds of universes allocates nothing.
using UdpPackets = std::vector<std::vector<uint8_t>>;

struct SUdpTarget {
  std::string host;  // empty: every datagram goes to PacketAddress(index)
  int port = 0;
  bool broadcast = false;  // the host may be a broadcast address
  std::string detail;      // what else the target text names, such as "universes 1-3"
  // A still picture goes out again after this, microseconds; CUdpOutput::kNever: not at all.
  int64_t resendus = 1000000;
};

// Where the datagrams go, for the view and the check: "HOST:PORT (DETAIL)", or for multicast
// "multicast, port PORT (DETAIL)".
std::string UdpTargetText(const SUdpTarget& target);

// A non-blocking UDP socket of the family; broadcast sets SO_BROADCAST, multicast keeps the
// datagrams on the local network (TTL 1) and lets receivers on this machine see them. Invalid,
// with errno set, on failure.
CUniqueFd OpenUdpSocket(int family, bool broadcast, bool multicast);

class CUdpOutput : public COutput {
 public:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
  static constexpr int64_t kRetryUs = 2000000;  // after a failure, the next attempt

  CUdpOutput(const CUdpOutput&) = delete;
  CUdpOutput& operator=(const CUdpOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override;
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  int64_t NextTick() const override;
  void Tick(int64_t nowus) override;
  void LetGo(int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  std::string Target() const override;

 protected:
  CUdpOutput(std::string name, int ledcount, SUdpTarget target);

  // The datagrams that carry one frame, in sending order, into packets (which holds the last
  // frame's).
  virtual void BuildPackets(const std::vector<uint8_t>& rgb, UdpPackets& packets) = 0;
  // The datagrams that end the stream after the frame rgb, the last one shown; none by default.
  virtual UdpPackets EndPackets(const std::vector<uint8_t>& /*rgb*/) { return {}; }
  // Without a host: where datagram index of a frame goes.
  virtual sockaddr_in PacketAddress(size_t index) const;

 private:
  void OpenMulticast(int64_t nowus);
  void TakeAddress(int64_t nowus);
  // Builds the datagrams of m_frame and sends what the socket takes.
  void Build(int64_t nowus);
  void SendPending(int64_t nowus);
  // How many datagrams from m_packets[first] on one message carries: with segmentation the run
  // that the kernel can cut apart, else one.
  size_t Run(size_t first) const;
  // A datagram the receiver refused (now or, told by ICMP, earlier): the socket stays.
  void Refused(int err);
  // A failure that closes the socket; sending: a send failed, which the log line says.
  void Fail(const std::string& error, int64_t nowus, bool sending = false);
  // Reports error and logs it once per episode.
  void Trouble(const std::string& error, bool sending);

  SUdpTarget m_target;
  CResolver m_resolver;
  CUniqueFd m_socket;
  // The newest frame, built again for the resend of a still picture.
  std::vector<uint8_t> m_frame;
  UdpPackets m_packets;
  size_t m_nextpacket = 0;
  std::vector<iovec> m_pieces;  // one per datagram of m_packets, for the messages of a send
  bool m_segments = false;      // the socket sends runs of datagrams cut apart by the kernel
  bool m_blocked = false;       // the socket's buffer is full: wait for POLLOUT
  int64_t m_sentus = 0;         // when the last frame went out, microseconds
  int64_t m_retryus = 0;        // when to try again after a failure, microseconds
  bool m_counted = false;       // m_frame went out whole, so its resends are no new frames
  bool m_letgo = false;         // m_frame ended the picture: it is not sent again
  bool m_lost = false;          // a datagram of the frame being sent did not go out
  int m_cleanframes = 0;        // frames in a row that went out without a refusal
  std::string m_lasterror;      // logged once, until frames go out again
};

#endif
