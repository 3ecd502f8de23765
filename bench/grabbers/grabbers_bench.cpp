// What a frame costs each capture method, measured on Xvfb at 1920x1080 and 3840x2160: unpaced
// frames per second, and client and X-server CPU per frame (getrusage for this process, the
// scheduler's count for the Xvfb process). The grabbers hand their samples to the real light-client
// library, connected to a real daemon with the common rig of 100 lights round the screen (its
// CPU is not counted), so the client's figure is the whole client's. The library reaches the
// daemon as on a desktop: on the daemon's local socket, the bench's process and the daemon
// sharing a private XDG_RUNTIME_DIR (the daemon's folder). The grabbers send without sync (the
// library does not wait for the daemon's ok), and the XRender grabber once more with sync, the
// client's default, which adds a round trip to the daemon a frame. Besides them it
// times:
// - the floor of the XRender method: its bare X requests (the root window's attributes, the
//   transform, composite, sync and XShmGetImage) without reading a pixel or calling the library,
//   once with the plain-integer diagonal the grabber uses and once with the normalised matrix
//   (W/N, H/N, 1 in 16.16), with a count of the pixels where the two differ;
// - the baseline of other screen samplers: one full-screen XShmGetImage and the area average of
//   every grid cell in the client.
// The grabber and its floor run interleaved and every figure is the median of several runs.
// Prints a table and the grabber's ratio to its floor; asserts nothing. With --floor it runs only
// the XRender grabber and its floor, at N = 16, 64 and 256.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding/lightlibrary.h"
#include "daemon.h"
#include "grabber-xgetimage.h"
#include "grabber-xrender.h"
#include "measure.h"
#include "procfs.h"
#include "rigconfig.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

// The library's own send, wrapped to count frames: the runs end after a given number.
std::atomic<bool> g_benchstop{false};
int g_frames = 0;
int g_targetframes = 0;
int (*g_send)(void*, int, int*) = nullptr;

int CountingSend(void* client, int sync, int* outputused) {
  const int sent = g_send(client, sync, outputused);
  if (++g_frames >= g_targetframes) g_benchstop = true;
  return sent;
}

double ClientCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SCost {
  double fps = 0, clientms = 0, serverms = 0;  // milliseconds of CPU per frame
};

class CMeter {
 public:
  explicit CMeter(pid_t server) : m_server(server) {}
  void Start() {
    m_wall = WallSeconds();
    m_client = ClientCpuSeconds();
    m_servercpu = CpuSeconds(m_server);
  }
  SCost Stop(int frames) {
    SCost cost;
    cost.fps = frames / (WallSeconds() - m_wall);
    cost.clientms = (ClientCpuSeconds() - m_client) * 1000 / frames;
    cost.serverms = (CpuSeconds(m_server) - m_servercpu) * 1000 / frames;
    return cost;
  }

 private:
  pid_t m_server;
  double m_wall = 0, m_client = 0, m_servercpu = 0;
};

// Runs `frames` frames between Start and Stop of the meter.
using Runner = std::function<SCost(CMeter& meter, int frames)>;

double Total(const SCost& c) { return c.clientms + c.serverms; }

// What Measure returns: each runner's medians, and for each the median over the rounds of its
// CPU per frame against the second runner's (the floor) in the same round.
struct SMeasured {
  std::vector<SCost> medians;
  std::vector<double> ratios;
};

// A first short run of each sizes its runs to about `seconds`; then `runs` rounds that run each
// once, in turn, so that a change of the machine's load weighs on all alike. Many short rounds
// rather than a few long ones: on a shared machine the load changes within seconds, and the
// median of the rounds' ratios leaves out the rounds it disturbed.
SMeasured Measure(pid_t server, const std::vector<Runner>& runners, double seconds = 0.3,
                  int runs = 15) {
  CMeter meter(server);
  std::vector<int> frames;
  for (const Runner& run : runners) {
    const SCost probe = run(meter, 2);
    frames.push_back(std::clamp(static_cast<int>(probe.fps * seconds), 2, 5000));
    if (frames.back() <= 3) runs = 3;
  }
  std::vector<std::vector<double>> fps(runners.size()), client(runners.size()),
      servercpu(runners.size());
  std::vector<std::vector<double>> ratios(runners.size());
  for (int i = 0; i < runs; i++) {
    std::vector<SCost> round;
    for (size_t k = 0; k < runners.size(); k++) {
      round.push_back(runners[k](meter, frames[k]));
      fps[k].push_back(round.back().fps);
      client[k].push_back(round.back().clientms);
      servercpu[k].push_back(round.back().serverms);
    }
    if (round.size() > 1)
      for (size_t k = 0; k < round.size(); k++)
        ratios[k].push_back(Total(round[k]) / Total(round[1]));
  }
  SMeasured measured;
  for (size_t k = 0; k < runners.size(); k++)
    measured.medians.push_back({Median(fps[k]), Median(client[k]), Median(servercpu[k])});
  for (const std::vector<double>& r : ratios) measured.ratios.push_back(r.empty() ? 0 : Median(r));
  return measured;
}

// sync: the library waits for the daemon's ok of each frame, as the client does by default.
template <class G>
Runner GrabberRunner(void* client, int gridsize, bool sync = false) {
  return [client, gridsize, sync](CMeter& meter, int frames) {
    G grabber(client, &g_benchstop, sync);
    grabber.SetGridSize(gridsize);
    // One microsecond: the timer never holds a frame back.
    grabber.SetInterval(0.000001);
    if (!grabber.Setup()) {
      fprintf(stderr, "set-up failed: %s\n", grabber.GetError().c_str());
      exit(1);
    }
    g_benchstop = false;
    g_frames = 0;
    g_targetframes = frames;
    meter.Start();
    grabber.Run();
    if (!grabber.GetError().empty()) {
      fprintf(stderr, "run failed: %s\n", grabber.GetError().c_str());
      exit(1);
    }
    return meter.Stop(frames);
  };
}

// A shared-memory image of the root visual, w x h.
class CShmImage {
 public:
  CShmImage(Display* display, int width, int height) : m_display(display) {
    XWindowAttributes attrs;
    XGetWindowAttributes(display, DefaultRootWindow(display), &attrs);
    m_image = XShmCreateImage(display, attrs.visual, attrs.depth, ZPixmap, nullptr, &m_info, width,
                              height);
    m_info.shmid = shmget(IPC_PRIVATE, m_image->bytes_per_line * m_image->height, IPC_CREAT | 0600);
    m_info.shmaddr = m_image->data = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
    m_info.readOnly = False;
    XShmAttach(display, &m_info);
    XSync(display, False);
    shmctl(m_info.shmid, IPC_RMID, nullptr);
  }
  ~CShmImage() {
    XShmDetach(m_display, &m_info);
    XDestroyImage(m_image);
    shmdt(m_info.shmaddr);
  }
  CShmImage(const CShmImage&) = delete;
  CShmImage& operator=(const CShmImage&) = delete;
  XImage* Get() { return m_image; }

 private:
  Display* m_display;
  XShmSegmentInfo m_info;
  XImage* m_image;
};

// Full-screen XShmGetImage, then the mean of every grid cell in the client, read straight from
// the 32-bit pixels as such samplers do, handed to the library.
Runner BaselineRunner(void* client, const std::string& name, int gridsize) {
  return [client, name, gridsize](CMeter& meter, int frames) {
    Display* display = XOpenDisplay(name.c_str());
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    const int w = attrs.width, h = attrs.height, n = gridsize;
    SCost cost;
    {
      CShmImage image(display, w, h);
      meter.Start();
      for (int frame = 0; frame < frames; frame++) {
        XShmGetImage(display, root, image.Get(), 0, 0, AllPlanes);
        const char* data = image.Get()->data;
        const int stride = image.Get()->bytes_per_line;
        for (int gy = 0; gy < n; gy++) {
          const int y0 = gy * h / n, y1 = (gy + 1) * h / n;
          for (int gx = 0; gx < n; gx++) {
            const int x0 = gx * w / n, x1 = (gx + 1) * w / n;
            long sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; y++) {
              const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
              for (int x = x0; x < x1; x++) {
                sum[0] += (row[x] >> 16) & 0xff;
                sum[1] += (row[x] >> 8) & 0xff;
                sum[2] += row[x] & 0xff;
              }
            }
            const long count = static_cast<long>(x1 - x0) * (y1 - y0);
            int rgb[3] = {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
                          static_cast<int>(sum[2] / count)};
            tiravane_addpixelxy(client, gx, gy, rgb);
          }
        }
        g_send(client, 0, nullptr);
      }
      cost = meter.Stop(frames);
    }
    XCloseDisplay(display);
    return cost;
  };
}

// The XRender method's own requests alone, as it makes them each frame: the root window's
// attributes (which it reads every frame to follow a change of the screen size), the transform,
// the composite, the sync and the image. `normalised` sets the matrix W/N, H/N, 1 in 16.16. The
// last frame's pixels go to *pixels.
Runner BareRenderRunner(const std::string& name, int gridsize, bool normalised,
                        std::vector<unsigned long>* pixels) {
  return [name, gridsize, normalised, pixels](CMeter& meter, int frames) {
    Display* display = XOpenDisplay(name.c_str());
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    const int n = gridsize;
    XRenderPictFormat* format = XRenderFindVisualFormat(display, attrs.visual);
    XRenderPictureAttributes pictattrs{};
    const Pixmap pixmap = XCreatePixmap(display, root, n, n, attrs.depth);
    const Picture source = XRenderCreatePicture(display, root, format, CPRepeat, &pictattrs);
    const Picture scaled = XRenderCreatePicture(display, pixmap, format, CPRepeat, &pictattrs);
    XRenderSetPictureFilter(display, source, const_cast<char*>("bilinear"), nullptr, 0);
    XTransform transform;
    if (normalised) {
      memset(&transform, 0, sizeof(transform));
      transform.matrix[0][0] = XDoubleToFixed(static_cast<double>(attrs.width) / n);
      transform.matrix[1][1] = XDoubleToFixed(static_cast<double>(attrs.height) / n);
      transform.matrix[2][2] = XDoubleToFixed(1);
    } else {
      SetScaleTransform(&transform, attrs.width, attrs.height, n);
    }
    SCost cost;
    {
      CShmImage image(display, n, n);
      meter.Start();
      for (int frame = 0; frame < frames; frame++) {
        XGetWindowAttributes(display, root, &attrs);
        XRenderSetPictureTransform(display, source, &transform);
        XRenderComposite(display, PictOpSrc, source, None, scaled, 0, 0, 0, 0, 0, 0, n, n);
        XSync(display, False);
        XShmGetImage(display, pixmap, image.Get(), 0, 0, AllPlanes);
      }
      cost = meter.Stop(frames);
      pixels->clear();
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) pixels->push_back(XGetPixel(image.Get(), x, y));
    }
    XRenderFreePicture(display, source);
    XRenderFreePicture(display, scaled);
    XFreePixmap(display, pixmap);
    XCloseDisplay(display);
    return cost;
  };
}

void Row(const char* screen, const char* method, int n, const SCost& c) {
  printf("%-9s  %-28s %4d  %9.1f  %9.3f  %9.3f  %9.3f\n", screen, method, n, c.fps, c.clientms,
         c.serverms, c.clientms + c.serverms);
  fflush(stdout);
}

// The daemon the library talks to: the common rig of 100 lights, its frames written nowhere.
const char kDaemonConfig[] =
    "[output wall]\ntype = text\nfile = /dev/null\nleds = 100\n\n" RIG_LAYOUT;

}  // namespace

int main(int argc, char** argv) {
  const bool flooronly = argc > 1 && strcmp(argv[1], "--floor") == 0;
  if (const char* error = LoadLightLibrary(LIBRARY_PATH)) {
    fprintf(stderr, "cannot load the library: %s\n", error);
    return 1;
  }
  g_send = tiravane_sendrgb;
  tiravane_sendrgb = CountingSend;
  CDaemon daemon(kDaemonConfig);
  setenv("XDG_RUNTIME_DIR", daemon.Dir().c_str(), 1);
  void* client = tiravane_init();
  if (!daemon.Ok() || !tiravane_connect(client, "127.0.0.1", daemon.Port(), 5000000)) {
    fprintf(stderr, "no daemon: %s %s\n", tiravane_geterror(client), daemon.Stderr().c_str());
    return 1;
  }

  struct SScreen {
    int width, height;
    const char* label;
  };
  const SScreen screens[] = {{1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};
  const std::vector<int> grids =
      flooronly ? std::vector<int>{16, 64, 256} : std::vector<int>{16, 64, 100, 256};
  printf("%-9s  %-28s %4s  %9s  %9s  %9s  %9s\n", "screen", "method", "N", "frames/s", "client ms",
         "server ms", "total ms");
  std::vector<std::string> ratios;
  for (const SScreen& screen : screens) {
    CXvfb xvfb(screen.width, screen.height);
    if (!xvfb.Ok()) {
      fprintf(stderr, "Xvfb did not start\n");
      return 1;
    }
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
    PaintRoot(xvfb.Name(), [](int x, int y) {
      return static_cast<unsigned long>((x * 7 & 0xff) << 16 | (y * 5 & 0xff) << 8 |
                                        ((x ^ y) & 0xff));
    });
    const pid_t server = xvfb.Pid();
    for (int n : grids) {
      std::vector<unsigned long> integerpixels, normalisedpixels;
      const SMeasured render =
          Measure(server, {GrabberRunner<CGrabberXRender>(client, n),
                           BareRenderRunner(xvfb.Name(), n, false, &integerpixels),
                           BareRenderRunner(xvfb.Name(), n, true, &normalisedpixels),
                           GrabberRunner<CGrabberXRender>(client, n, true)});
      const SCost& xrender = render.medians[0];
      const SCost& bare = render.medians[1];
      const SCost& normalised = render.medians[2];
      Row(screen.label, "XRender grabber", n, xrender);
      Row(screen.label, "  same, sync on", n, render.medians[3]);
      Row(screen.label, "XRender requests alone", n, bare);
      int differing = 0, largest = 0;
      for (size_t i = 0; i < integerpixels.size(); i++) {
        if (integerpixels[i] == normalisedpixels[i]) continue;
        differing++;
        for (int shift = 0; shift < 24; shift += 8) {
          const int a = (integerpixels[i] >> shift) & 0xff,
                    b = (normalisedpixels[i] >> shift) & 0xff;
          largest = std::max(largest, std::abs(a - b));
        }
      }
      Row(screen.label, "  same, normalised matrix", n, normalised);
      const double ratio = render.ratios[0];
      if (flooronly) {
        char line[200];
        snprintf(line, sizeof(line),
                 "%s N=%d: XRender grabber / its requests alone: %.2f (CPU, median of rounds); "
                 "with sync on: %.2f",
                 screen.label, n, ratio, render.ratios[3]);
        ratios.push_back(line);
        continue;
      }
      const SCost baseline = Measure(server, {BaselineRunner(client, xvfb.Name(), n)}).medians[0];
      Row(screen.label, "full-screen XShmGetImage+avg", n, baseline);
      const SCost xgetimage =
          Measure(server, {GrabberRunner<CGrabberXGetImage>(client, n)}, 0.6, 3).medians[0];
      Row(screen.label, "XGetImage grabber", n, xgetimage);

      char line[512];
      const double total = Total(xrender);
      snprintf(line, sizeof(line),
               "%s N=%d: XRender grabber / its requests alone: %.2f (CPU, median of rounds), "
               "%.2f (frame time), with sync on %.2f (CPU); "
               "normalised / integer matrix: %.2f (CPU), %d of %d pixels differ (by at most %d); "
               "baseline / XRender grabber: %.1f (CPU)",
               screen.label, n, ratio, bare.fps / xrender.fps, render.ratios[3],
               Total(normalised) / Total(bare), differing, n * n, largest, Total(baseline) / total);
      ratios.push_back(line);
    }
  }
  printf("\n");
  for (const std::string& line : ratios) printf("%s\n", line.c_str());
  tiravane_destroy(client);
  return 0;
}
