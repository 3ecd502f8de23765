// From a change of the root window to the changed colour in the daemon's text output: the whole
// root filled with a new solid colour (XFillRectangle, XSync), the built client at -i 0.02 on a
// private Xvfb, the built daemon with one light over the whole screen. Each change comes at a
// random moment of the client's frame interval. Prints the median and worst over the changes
// for each capture method; asserts nothing.
//
//   latency_bench [CHANGES]     (default 100)
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "textdaemon.h"
#include "xvfb.h"

namespace {

// Channels of 0 and 255 only, which every gamma leaves as they are; neighbours differ.
const unsigned long kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00,
                                  0x00ffff, 0xff00ff, 0xffffff};

std::string AsText(unsigned long pixel) {
  return std::to_string(pixel >> 16 & 0xff) + "," + std::to_string(pixel >> 8 & 0xff) + "," +
         std::to_string(pixel & 0xff);
}

struct SResult {
  std::vector<double> ms;  // one per change seen
  int missed = 0;
};

// Fills the root with the colour and waits for its line; the time in ms, -1 when it did not come
// within 5 s.
double MeasureChange(Display* dpy, GC gc, unsigned long pixel, CTextDaemon& daemon) {
  const Window root = DefaultRootWindow(dpy);
  XSetForeground(dpy, gc, pixel);
  XFillRectangle(dpy, root, gc, 0, 0, DisplayWidth(dpy, 0), DisplayHeight(dpy, 0));
  XSync(dpy, False);
  const int64_t changed = CTextDaemon::NowUs();
  const std::string wanted = AsText(pixel);
  std::string line;
  int64_t arrival = 0;
  // The daemon writes a line every frame, changed or not: bound the whole wait.
  const int64_t end = changed + 5000000;
  while (CTextDaemon::NowUs() < end && daemon.NextLine(&line, &arrival, 5000))
    if (line == wanted) return (arrival - changed) / 1000.0;
  return -1;
}

SResult Run(const char* method, int changes) {
  SResult result;
  CXvfb xvfb(640, 480);
  CTextDaemon daemon(TIRAVANED_PATH, 1);
  if (!xvfb.Ok() || !daemon.Ok()) {
    std::fprintf(stderr, "no Xvfb or daemon\n");
    return result;
  }
  std::vector<std::string> args = {PROGRAM_PATH, "-s", "127.0.0.1:" + std::to_string(daemon.Port()),
                                   "-i", "0.02"};
  if (*method != '\0') args.push_back(method);
  CChildProcess client(args, {"DISPLAY=" + xvfb.Name()}, daemon.Dir() + "/client.log");
  Display* dpy = XOpenDisplay(xvfb.Name().c_str());
  if (dpy == nullptr) return result;
  GC gc = XCreateGC(dpy, DefaultRootWindow(dpy), 0, nullptr);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(0, 20);  // ms: the change lands anywhere in a frame
  // The first change also waits for the client's connection; it is not counted.
  MeasureChange(dpy, gc, kColours[6], daemon);
  for (int i = 0; i < changes; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const double ms = MeasureChange(dpy, gc, kColours[i % 7], daemon);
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
  const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  std::printf("root change to daemon text output, client at -i 0.02, %d changes\n", changes);
  std::printf("%-10s %10s %10s %10s %10s %7s\n", "method", "median ms", "p90 ms", "worst ms",
              "best ms", "missed");
  const struct {
    const char* name;
    const char* flag;
  } methods[] = {{"xrender", ""}, {"xgetimage", "-x"}};
  for (const auto& m : methods) {
    SResult r = Run(m.flag, changes);
    if (r.ms.empty()) {
      std::printf("%-10s %10s %10s %10s %10s %7d\n", m.name, "-", "-", "-", "-", r.missed);
      continue;
    }
    std::sort(r.ms.begin(), r.ms.end());
    std::printf("%-10s %10.1f %10.1f %10.1f %10.1f %7d\n", m.name, r.ms[r.ms.size() / 2],
                r.ms[r.ms.size() * 9 / 10], r.ms.back(), r.ms.front(), r.missed);
  }
  return 0;
}
