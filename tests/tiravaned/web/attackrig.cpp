#include "attackrig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "freeport.h"
#include "lineclient.h"

namespace {

using Clock = std::chrono::steady_clock;

// The nearest-rank 99th percentile: of 200 values, the 198th smallest.
double P99(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[(values.size() * 99 + 99) / 100 - 1];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// The stand-in controller: a UDP socket on a free loopback port and the thread that reads it.
struct CAttackRig::SReceiver {
  int fd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::mutex mutex;
  std::vector<Clock::time_point> pushes;  // arrival of each frame's last packet
  bool frameblack = true;                 // every LED of the frame being received is black
  bool lastblack = false;                 // so was the last whole frame

  SReceiver() {
    fd = BindLoopback(SOCK_DGRAM, port);
    int size = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    thread = std::thread([this] { Run(); });
  }
  ~SReceiver() {
    stop = true;
    thread.join();
    close(fd);
  }

  void Run() {
    std::vector<uint8_t> packet(65536);
    while (!stop) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd, packet.data(), packet.size(), 0);
      if (n < 10) continue;
      const auto now = Clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      frameblack = frameblack && std::all_of(packet.begin() + 10, packet.begin() + n,
                                             [](uint8_t b) { return b == 0; });
      if (packet[0] & 0x01) {
        pushes.push_back(now);
        lastblack = frameblack;
        frameblack = true;
      }
    }
  }
};

CAttackRig::CAttackRig(int lights, int periodms, const std::string& daemonkeys)
    : m_periodms(periodms), m_lights(lights), m_receiver(std::make_unique<SReceiver>()) {
  int columns = 1;
  while (columns * columns < lights) columns++;
  while (lights % columns) columns--;
  const std::string config =
      "[daemon]\nsilence = 60\n" + daemonkeys + "\n[output probe]\ntype = ddp\nhost = 127.0.0.1\n" +
      // Black at the end whether or not a client was ever a source: the stop is seen in it.
      "idle = black\n" + "port = " + std::to_string(m_receiver->port) +
      "\nleds = " + std::to_string(lights) +
      "\n[layout grid]\noutput = probe\nshape = grid\ncolumns = " + std::to_string(columns) +
      "\nrows = " + std::to_string(lights / columns) + "\n";
  m_daemon = std::make_unique<CDaemon>(config, std::vector<std::string>{"-w", "127.0.0.1:0"});
  if (!m_daemon->Ok()) return;
  m_webport = m_daemon->WebPort();
  m_probe = std::make_unique<CLineClient>(m_daemon->Port());
  // As the light library does: a frame's last bytes go out at once, not after an ACK.
  int one = 1;
  setsockopt(m_probe->Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (m_probe->Ask("hello 1") != "hello tiravaned 1") m_webport = 0;
}

CAttackRig::~CAttackRig() = default;

double CAttackRig::SFigures::Roundtrip99() const { return P99(roundtripsms); }

double CAttackRig::SFigures::Interval99() const { return P99(intervalsms); }

void CAttackRig::SFigures::Add(const SFigures& other) {
  roundtripsms.insert(roundtripsms.end(), other.roundtripsms.begin(), other.roundtripsms.end());
  intervalsms.insert(intervalsms.end(), other.intervalsms.begin(), other.intervalsms.end());
  frames += other.frames;
}

CAttackRig::SFigures CAttackRig::Measure(std::chrono::milliseconds duration) {
  SFigures figures;
  std::string line;  // one buffer for every frame: a large one is not made anew each time
  const auto build = [&](int i) {
    const std::string triple =
        " " + std::to_string(1 + i % 255) + " 0 " + std::to_string(255 - i % 255);
    line = "rgb 1";
    for (int l = 0; l < m_lights; l++) line += triple;
  };
  // The first frame only wakes the path up (its buffers are touched for the first time) and is
  // not counted.
  build(0);
  if (m_probe->Ask(line) != "ok") return figures;
  size_t firstpush;
  {
    std::lock_guard<std::mutex> lock(m_receiver->mutex);
    firstpush = m_receiver->pushes.size();
  }
  std::vector<double> roundtrips;
  const auto start = Clock::now();
  for (int i = 1; Clock::now() - start < duration; i++) {
    build(i);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(m_periodms) * (i - 1));
    const auto sent = Clock::now();
    if (m_probe->Ask(line) != "ok") return figures;
    roundtrips.push_back(Ms(Clock::now() - sent));
  }
  figures.roundtripsms = std::move(roundtrips);
  // The frames of this phase, once the last one has had time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<double> intervals;
  std::lock_guard<std::mutex> lock(m_receiver->mutex);
  const std::vector<Clock::time_point>& pushes = m_receiver->pushes;
  for (size_t i = firstpush + 1; i < pushes.size(); i++)
    intervals.push_back(Ms(pushes[i] - pushes[i - 1]));
  figures.intervalsms = std::move(intervals);
  figures.frames = static_cast<int>(pushes.size() - firstpush);
  return figures;
}

int CAttackRig::Stop(bool& black) {
  const int status = m_daemon->Stop();
  // The black frame left before the daemon ended; give the receiver a moment to read it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> lock(m_receiver->mutex);
  black = m_receiver->lastblack;
  return status;
}
