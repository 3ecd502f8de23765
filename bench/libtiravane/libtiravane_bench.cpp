// The library's cost per frame with 300 lights around the screen edges, at grids of 64 x 64 and
// 256 x 256: tiravane_addpixelxy per call and tiravane_sendrgb per frame, each the median of
// several runs. The sends go once to a local socket that answers the handshake and then swallows
// every line (the library alone), there again with letterboxed frames and blackborder on for
// every light, and once to a real tiravaned (library and daemon together).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "measure.h"
#include "tiravane.h"

namespace {

constexpr int kLights = 300;
constexpr int kRuns = 7;

struct Region {
  double h0, h1, v0, v1;
};

// 100 lights along the top, 50 down the right, 100 along the bottom, 50 up the left; the top and
// bottom 10 % of the height, the left and right 10 % of the width.
std::vector<Region> EdgeLayout() {
  std::vector<Region> r;
  for (int i = 0; i < 100; ++i) r.push_back({i / 100.0, (i + 1) / 100.0, 0, 0.1});
  for (int i = 0; i < 50; ++i) r.push_back({0.9, 1, i / 50.0, (i + 1) / 50.0});
  for (int i = 0; i < 100; ++i) r.push_back({(99 - i) / 100.0, (100 - i) / 100.0, 0.9, 1});
  for (int i = 0; i < 50; ++i) r.push_back({0, 0.1, (49 - i) / 50.0, (50 - i) / 50.0});
  return r;
}

std::string DaemonConfig(const std::vector<Region>& regions) {
  std::ostringstream c;
  c << "[output out]\ntype = text\nfile = /dev/null\nleds = " << regions.size() << "\n";
  for (size_t i = 0; i < regions.size(); ++i) {
    c << "[light l" << i << "]\noutput = out\nleds = " << i << "\nhscan = " << regions[i].h0 << " "
      << regions[i].h1 << "\nvscan = " << regions[i].v0 << " " << regions[i].v1 << "\n";
  }
  return c.str();
}

// Answers hello and lights for the layout, then reads and drops everything; one client at a
// time.
class CSwallower {
 public:
  explicit CSwallower(const std::vector<Region>& regions) {
    std::ostringstream reply;
    reply << "lights " << regions.size() << "\n";
    for (size_t i = 0; i < regions.size(); ++i) {
      reply << "light l" << i << " " << regions[i].h0 << " " << regions[i].h1 << " "
            << regions[i].v0 << " " << regions[i].v1 << "\n";
    }
    m_lights = reply.str();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(m_fd, 1) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      m_port = ntohs(a.sin_port);
      m_thread = std::thread([this] { Serve(); });
    }
  }
  ~CSwallower() {
    shutdown(m_fd, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
  }
  CSwallower(const CSwallower&) = delete;
  CSwallower& operator=(const CSwallower&) = delete;
  int Port() const { return m_port; }

 private:
  void Serve() {
    for (;;) {
      const int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      Swallow(c);
    }
  }

  void Swallow(int c) {
    const std::string hello = "hello tiravaned 1\n";
    std::string input;
    char buf[65536];
    int answered = 0;
    for (;;) {
      const ssize_t n = read(c, buf, sizeof(buf));
      if (n <= 0) break;
      if (answered < 2) {
        input.append(buf, static_cast<size_t>(n));
        // The handshake: hello, then lights, each answered once its line is complete.
        while (answered < 2 && input.find('\n') != std::string::npos) {
          input.erase(0, input.find('\n') + 1);
          const std::string& out = answered++ == 0 ? hello : m_lights;
          if (write(c, out.data(), out.size()) != static_cast<ssize_t>(out.size())) break;
        }
      }
    }
    close(c);
  }

  int m_fd = -1;
  int m_port = 0;
  std::string m_lights;
  std::thread m_thread;
};

// Feeds one frame of an n x n grid; letterboxed: black bars of an eighth at top and bottom.
void Frame(void* h, int n, int frame, bool letterboxed = false) {
  for (int y = 0; y < n; ++y) {
    const bool bar = letterboxed && (y < n / 8 || y >= n - n / 8);
    for (int x = 0; x < n; ++x) {
      int rgb[3] = {(x + frame) & 255, (y * 3) & 255, (x ^ y) & 255};
      if (bar) rgb[0] = rgb[1] = rgb[2] = 0;
      tiravane_addpixelxy(h, x, y, rgb);
    }
  }
}

// Nanoseconds per tiravane_addpixelxy call, median of the runs.
double AddPixelNs(void* h, int n, bool letterboxed) {
  const int frames = std::max(1, (1 << 22) / (n * n));
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    const int64_t start = NowNs();
    for (int f = 0; f < frames; ++f) Frame(h, n, f, letterboxed);
    runs.push_back(double(NowNs() - start) / (double(frames) * n * n));
    tiravane_sendrgb(h, 0, nullptr);
  }
  return Median(runs);
}

// Microseconds per tiravane_sendrgb, median of the runs; -1 when a send failed.
double SendUs(void* h, int n, int sync, bool letterboxed) {
  constexpr int kSends = 500;
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) {
    int64_t spent = 0;
    for (int s = 0; s < kSends; ++s) {
      Frame(h, n, s, letterboxed);
      const int64_t start = NowNs();
      if (!tiravane_sendrgb(h, sync, nullptr)) {
        std::fprintf(stderr, "send failed: %s\n", tiravane_geterror(h));
        return -1;
      }
      spent += NowNs() - start;
    }
    runs.push_back(spent / 1000.0 / kSends);
  }
  return Median(runs);
}

// option: a further option for every light, the frames then letterboxed; null for none.
void Measure(const char* against, int port, const char* option = nullptr) {
  for (int n : {64, 256}) {
    void* h = tiravane_init();
    if (!tiravane_connect(h, "127.0.0.1", port, 5000000)) {
      std::fprintf(stderr, "%s: %s\n", against, tiravane_geterror(h));
      tiravane_destroy(h);
      return;
    }
    tiravane_setscanrange(h, n, n);
    tiravane_setoption(h, -1, "gamma 2.2");
    if (option) tiravane_setoption(h, -1, option);
    const bool letterboxed = option != nullptr;
    const double add = AddPixelNs(h, n, letterboxed);
    const double send0 = SendUs(h, n, 0, letterboxed);
    std::printf("%-10s %-16s N=%3d  lights=%d  addpixelxy %6.2f ns/call  sendrgb sync 0 %7.2f us",
                against, option ? option : "", n, tiravane_getnrlights(h), add, send0);
    if (std::string(against) == "tiravaned") {
      std::printf("  sync 1 %7.2f us", SendUs(h, n, 1, letterboxed));
    }
    std::printf("\n");
    tiravane_destroy(h);
  }
}

}  // namespace

int main() {
  const std::vector<Region> regions = EdgeLayout();
  std::printf("median of %d runs; addpixelxy over whole frames, sendrgb without the frame\n",
              kRuns);
  {
    CSwallower swallower(regions);
    if (swallower.Port() > 0) {
      Measure("swallower", swallower.Port());
      // Letterboxed frames, every light sampling inside the bars.
      Measure("swallower", swallower.Port(), "blackborder 0.1");
    }
  }
  CDaemon daemon(DaemonConfig(regions));
  if (!daemon.Ok()) {
    std::fprintf(stderr, "tiravaned did not start:\n%s", daemon.Stderr().c_str());
    return 1;
  }
  Measure("tiravaned", daemon.Port());
  return 0;
}
