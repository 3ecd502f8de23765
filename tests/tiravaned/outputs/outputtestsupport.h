// What the output tests own: loopback UDP and TCP listeners, a pseudo-terminal standing in for a
// serial board, a temporary folder (CTempDir, from tempdir.h), and a way to run an output until
// something has arrived.
#ifndef TIRAVANE_TESTS_OUTPUTTESTSUPPORT_H
#define TIRAVANE_TESTS_OUTPUTTESTSUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/io/flushpump.h"
#include "outputs/output.h"
#include "tempdir.h"
#include "timeutils.h"
#include "uniquefd.h"

// A host name that no lookup finds. Its empty label makes the C library refuse it at once, so
// no query goes to a name server: tests send only to loopback.
constexpr char kUnknownHost[] = "no-such-host..invalid";

// Runs the output until done() holds, at most timeoutms; returns done().
inline bool RunUntil(COutput& output, const std::function<bool()>& done, int timeoutms = 10000) {
  return FlushPumpOutput(output, GetTimeUs() + int64_t(timeoutms) * 1000, done);
}
inline void RunFor(COutput& output, int ms) {
  RunUntil(
      output, [] { return false; }, ms);
}

// Runs the output at the simulated time nowus: its timed work due by then, and what its
// descriptor reports, until it has nothing left to do at that time. The sockets and devices are
// real; only the time the output is given stands still.
inline void SettleAt(COutput& output, int64_t nowus) {
  for (int round = 0; round < 1000; round++) {
    if (output.NextTick() <= nowus) {
      output.Tick(nowus);
      continue;
    }
    pollfd pfd{output.PollFd(), output.PollEvents(), 0};
    if (pfd.fd < 0 || pfd.events == 0 || poll(&pfd, 1, 50) != 1) return;
    output.OnPoll(pfd.revents, nowus);
  }
}

inline sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

inline int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A UDP socket on 127.0.0.1 and port (0: a free one).
class CUdpListener {
 public:
  explicit CUdpListener(int port = 0)
      : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr = Loopback(port);
    if (bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
      m_port = BoundPort(m_fd.Get());
  }
  int Port() const { return m_port; }
  // One waiting datagram, without waiting.
  bool Take(std::vector<uint8_t>& packet) {
    packet.resize(65536);
    ssize_t n = recv(m_fd.Get(), packet.data(), packet.size(), 0);
    packet.resize(n > 0 ? n : 0);
    return n >= 0;
  }
  bool Wait(std::vector<uint8_t>& packet, int timeoutms = 10000) {
    pollfd pfd{m_fd.Get(), POLLIN, 0};
    return poll(&pfd, 1, timeoutms) == 1 && Take(packet);
  }

 private:
  CUniqueFd m_fd;
  int m_port = 0;
};

// Every datagram that comes until none has come for quietms, for 10 s at most.
inline std::vector<std::vector<uint8_t>> UntilQuiet(CUdpListener& listener, int quietms) {
  const int64_t deadline = GetTimeUs() + 10000000;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> packet;
  while (GetTimeUs() < deadline && listener.Wait(packet, quietms)) packets.push_back(packet);
  EXPECT_LT(GetTimeUs(), deadline) << "never quiet";
  return packets;
}

// Runs the output until device has received count datagrams in all, appending each to received.
inline void RunUntilReceived(COutput& output, CUdpListener& device, size_t count,
                             std::vector<std::vector<uint8_t>>& received) {
  RunUntil(output, [&] {
    std::vector<uint8_t> packet;
    while (device.Take(packet)) received.push_back(packet);
    return received.size() >= count;
  });
}

// A listening TCP socket on 127.0.0.1; port 0 takes a free one.
class CTcpListener {
 public:
  explicit CTcpListener(int port = 0)
      : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    int one = 1;
    setsockopt(m_fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = Loopback(port);
    if (bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        listen(m_fd.Get(), 8) == 0)
      m_port = BoundPort(m_fd.Get());
  }
  int Port() const { return m_port; }
  // A waiting connection (non-blocking), or an invalid one.
  CUniqueFd Accept() {
    return CUniqueFd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  }

 private:
  CUniqueFd m_fd;
  int m_port = 0;
};

// Appends what is waiting on a non-blocking descriptor; false at its end or on an error.
inline bool ReadAvailable(int fd, std::vector<uint8_t>& data) {
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      data.insert(data.end(), buffer, buffer + n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// A pseudo-terminal: the test holds the master, the output opens the slave like a serial port.
// Raw from the start, so that nothing the test writes is echoed back before the output has set
// the line up.
class CPty {
 public:
  CPty() : m_master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!m_master.Valid() || grantpt(m_master.Get()) != 0 || unlockpt(m_master.Get()) != 0) return;
    termios tio;
    tcgetattr(m_master.Get(), &tio);
    cfmakeraw(&tio);
    tcsetattr(m_master.Get(), TCSANOW, &tio);
    m_slave = ptsname(m_master.Get());
  }
  bool Ok() const { return !m_slave.empty(); }
  int Master() const { return m_master.Get(); }
  const std::string& SlavePath() const { return m_slave; }
  void Write(const std::string& text) { (void)!write(m_master.Get(), text.data(), text.size()); }
  std::vector<uint8_t> Read() {
    std::vector<uint8_t> data;
    ReadAvailable(m_master.Get(), data);
    return data;
  }

 private:
  CUniqueFd m_master;
  std::string m_slave;
};

// A board on a pseudo-terminal, reached through a link that the test can take away.
class CSerialBoardTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    m_link = m_dir.Path() + "/ttyUSB0";
    Plug();
  }
  void Plug() {
    m_pty = std::make_unique<CPty>();
    ASSERT_TRUE(m_pty->Ok());
    ASSERT_EQ(symlink(m_pty->SlavePath().c_str(), m_link.c_str()), 0);
  }
  void Unplug() {
    unlink(m_link.c_str());
    m_pty.reset();
  }
  // Runs the output until the board has received bytes bytes.
  std::vector<uint8_t> Receive(COutput& output, size_t bytes, int timeoutms = 10000) {
    std::vector<uint8_t> data;
    RunUntil(
        output,
        [&] {
          std::vector<uint8_t> more = m_pty->Read();
          data.insert(data.end(), more.begin(), more.end());
          return data.size() >= bytes;
        },
        timeoutms);
    return data;
  }

  CTempDir m_dir;
  std::string m_link;
  std::unique_ptr<CPty> m_pty;
};

// count LEDs of distinct colours, seeded so that frames differ.
inline std::vector<uint8_t> Pattern(int count, int seed = 0) {
  std::vector<uint8_t> rgb(size_t(count) * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7 + seed * 13 + 1);
  return rgb;
}

// count bytes of the same pattern, for LEDs of any number of channels.
inline std::vector<uint8_t> Bytes(size_t count, int seed = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; i++) bytes[i] = uint8_t(i * 7 + seed * 13 + 1);
  return bytes;
}

// One table row for an output type's Create: its own keys and the error (empty: accepted) with
// the line it must name. The section header is on line 3.
struct SKeyCase {
  const char* name;
  ConfigSection keys;
  std::string error;
  int line;
};
inline void PrintTo(const SKeyCase& c, std::ostream* os) { *os << c.name; }
inline std::string KeyCaseName(const testing::TestParamInfo<SKeyCase>& info) {
  return info.param.name;
}

using OutputCreator = std::unique_ptr<COutput> (*)(const SOutputSetup&, std::string&, int&);

// channels: 4 for an order with white.
inline void CheckKeyCase(OutputCreator create, const std::string& type, int leds, const SKeyCase& c,
                         int channels = 3) {
  SOutputSetup setup;
  setup.name = "out";
  setup.type = type;
  setup.leds = leds;
  setup.channels = channels;
  setup.line = 3;
  setup.keys = c.keys;
  std::string error;
  int line = 0;
  std::unique_ptr<COutput> output = create(setup, error, line);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(output == nullptr, !c.error.empty());
  if (!c.error.empty()) {
    EXPECT_EQ(line, c.line);
  }
}

#endif
