// Screen to wire: from a change of the root window to the first UDP packet with the new colour
// that leaves the daemon. The whole root is filled with a new solid colour (XFillRectangle,
// XSync); the built client runs on a private Xvfb against the built daemon, whose one light over
// the whole screen drives a WLED output aimed at a UDP socket of this process on 127.0.0.1. Each
// change comes at a random moment of the client's frame interval. Prints the median, the 99th
// percentile and the worst for each run; asserts nothing.
//
//   latency_bench [CHANGES]     (default 200)
#include <X11/Xlib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "daemon.h"
#include "freeport.h"
#include "measure.h"
#include "xvfb.h"

namespace {

// Channels of 0 and 255 only, which every gamma leaves as they are; neighbours differ.
const unsigned long kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00,
                                  0x00ffff, 0xff00ff, 0xffffff};

// The receiving end of the daemon's output: a UDP socket on 127.0.0.1 with a free port.
class CReceiver {
 public:
  CReceiver() { m_fd = BindLoopback(SOCK_DGRAM, m_port); }
  ~CReceiver() {
    if (m_fd >= 0) close(m_fd);
  }
  CReceiver(const CReceiver&) = delete;
  CReceiver& operator=(const CReceiver&) = delete;

  int Port() const { return m_port; }

  // Waits until endus for a realtime packet (DRGB: type 2, time-out, then r g b) whose first LED
  // shows pixel; its arrival, or -1.
  int64_t WaitFor(unsigned long pixel, int64_t endus) {
    uint8_t packet[64];
    for (int64_t now = NowNs() / 1000; now < endus; now = NowNs() / 1000) {
      pollfd pfd{m_fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>((endus - now + 999) / 1000)) <= 0) continue;
      const ssize_t n = recv(m_fd, packet, sizeof(packet), 0);
      const int64_t arrival = NowNs() / 1000;
      if (n >= 5 && packet[0] == 2 && packet[2] == (pixel >> 16 & 0xff) &&
          packet[3] == (pixel >> 8 & 0xff) && packet[4] == (pixel & 0xff))
        return arrival;
    }
    return -1;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

std::string WledConfig(int port, const std::string& outputkeys) {
  return "[output strip]\ntype = wled\nhost = 127.0.0.1\nport = " + std::to_string(port) +
         "\nleds = 1\n" + outputkeys +
         "\n[light all]\noutput = strip\nleds = 0\nhscan = 0 1\nvscan = 0 1\n";
}

struct SRun {
  const char* name;
  std::vector<std::string> flags;  // for the client
  double intervals;                // the client's interval in seconds, for the random pauses
  const char* outputkeys;          // further keys of the output
};

struct SResult {
  std::vector<double> ms;  // one per change seen
  int missed = 0;
};

SResult Run(const SRun& run, int changes) {
  SResult result;
  CXvfb xvfb(640, 480);
  CReceiver receiver;
  CDaemon daemon(WledConfig(receiver.Port(), run.outputkeys));
  if (!xvfb.Ok() || receiver.Port() == 0 || !daemon.Ok()) {
    std::fprintf(stderr, "no Xvfb, socket or daemon\n%s", daemon.Stderr().c_str());
    return result;
  }
  std::vector<std::string> args = {PROGRAM_PATH, "-s",
                                   "127.0.0.1:" + std::to_string(daemon.Port())};
  args.insert(args.end(), run.flags.begin(), run.flags.end());
  CChildProcess client(args, {"DISPLAY=" + xvfb.Name()}, daemon.Dir() + "/client.log");
  Display* dpy = XOpenDisplay(xvfb.Name().c_str());
  if (dpy == nullptr) return result;
  GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);
  auto change = [&](unsigned long pixel) -> double {
    XSetForeground(dpy, gc, pixel);
    XFillRectangle(dpy, DefaultRootWindow(dpy), gc, 0, 0, DisplayWidth(dpy, 0),
                   DisplayHeight(dpy, 0));
    XSync(dpy, False);
    const int64_t changed = NowNs() / 1000;
    const int64_t arrival = receiver.WaitFor(pixel, changed + 15000000);
    return arrival < 0 ? -1 : (arrival - changed) / 1000.0;
  };

  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(0, static_cast<int>(run.intervals * 1000));
  // The first change also waits for the client's connection; it is not counted.
  change(kColours[6]);
  for (int i = 0; i < changes; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const double ms = change(kColours[i % 7]);
    if (ms < 0)
      result.missed++;
    else
      result.ms.push_back(ms);
  }
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::printf("root change to the daemon's UDP output (WLED), %d changes per run\n", changes);
  std::printf("%-28s %10s %10s %10s %10s %7s\n", "run", "median ms", "p99 ms", "worst ms",
              "best ms", "missed");
  const SRun runs[] = {
      {"xrender, default -i 0.1", {}, 0.1, ""},
      {"xrender, -i 0.02", {"-i", "0.02"}, 0.02, ""},
      {"xgetimage -u 16, -i 0.1", {"-x"}, 0.1, ""},
      {"xgetimage -u 16, -i 0.02", {"-x", "-i", "0.02"}, 0.02, ""},
      // The output's delay adds itself to the figures.
      {"xrender, -i 0.02, delay 0.1", {"-i", "0.02"}, 0.02, "delay = 0.1\n"},
  };
  for (const SRun& run : runs) {
    SResult r = Run(run, changes);
    if (r.ms.empty()) {
      std::printf("%-28s %10s %10s %10s %10s %7d\n", run.name, "-", "-", "-", "-", r.missed);
      continue;
    }
    std::sort(r.ms.begin(), r.ms.end());
    const size_t p99 = std::min(r.ms.size() - 1, (r.ms.size() * 99 + 99) / 100 - 1);
    std::printf("%-28s %10.1f %10.1f %10.1f %10.1f %7d\n", run.name, r.ms[r.ms.size() / 2],
                r.ms[p99], r.ms.back(), r.ms.front(), r.missed);
  }
  return 0;
}
