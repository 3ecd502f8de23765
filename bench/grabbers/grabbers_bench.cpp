// What a frame costs each capture method, measured on Xvfb at 1920x1080 and 3840x2160: unpaced
// frames per second, and client and X-server CPU per frame (getrusage for this process,
// /proc/PID/stat for the Xvfb process). Besides the two grabbers (with a light-client library
// that only sums what it gets) it times:
// - the baseline of other screen samplers: one full-screen XShmGetImage and the area average of
//   every grid cell in the client;
// - the bare X requests of the XRender method (transform, composite, sync, XShmGetImage) without
//   the library calls, once with the plain-integer diagonal the grabber uses and once with the
//   normalised matrix (W/N, H/N, 1 in 16.16), with a count of the pixels where the two differ.
// Every figure is the median of several runs. Prints a table; asserts nothing.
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
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "grabber-xgetimage.h"
#include "grabber-xrender.h"
#include "binding/lightlibrary.h"
#include "measure.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

// The library stand-in: cheap, but it reads every sample so none is optimised away.
std::atomic<bool> g_benchstop{false};
long g_checksum = 0;
int g_frames = 0;
int g_targetframes = 0;

void ScanRange(void*, int, int) {}
void AddPixelXY(void*, int x, int y, int* rgb) { g_checksum += rgb[0] + rgb[1] + rgb[2] + x + y; }
int SendRgb(void*, int, int*) {
  if (++g_frames >= g_targetframes) g_benchstop = true;
  return 1;
}

double ClientCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ServerCpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Fields after the command name: state is field 3, utime 14, stime 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; number++)
    if (number >= 14) ticks += std::stod(field);
  return ticks / sysconf(_SC_CLK_TCK);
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
    m_servercpu = ServerCpuSeconds(m_server);
  }
  SCost Stop(int frames) {
    SCost cost;
    cost.fps = frames / (WallSeconds() - m_wall);
    cost.clientms = (ClientCpuSeconds() - m_client) * 1000 / frames;
    cost.serverms = (ServerCpuSeconds(m_server) - m_servercpu) * 1000 / frames;
    return cost;
  }

 private:
  pid_t m_server;
  double m_wall = 0, m_client = 0, m_servercpu = 0;
};

// Runs `frames` frames between Start and Stop of the meter.
using Runner = std::function<SCost(CMeter& meter, int frames)>;

// A first short run sizes the runs to about `seconds` each; then the median of `runs` runs.
SCost Measure(pid_t server, const Runner& run, double seconds = 0.6, int runs = 5) {
  CMeter meter(server);
  const SCost probe = run(meter, 2);
  const int frames = std::clamp(static_cast<int>(probe.fps * seconds), 2, 5000);
  if (frames <= 3) runs = 3;
  std::vector<double> fps, client, servercpu;
  for (int i = 0; i < runs; i++) {
    const SCost cost = run(meter, frames);
    fps.push_back(cost.fps);
    client.push_back(cost.clientms);
    servercpu.push_back(cost.serverms);
  }
  return {Median(fps), Median(client), Median(servercpu)};
}

template <class G>
Runner GrabberRunner(int gridsize) {
  return [gridsize](CMeter& meter, int frames) {
    G grabber(nullptr, &g_benchstop, false);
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
// the 32-bit pixels as such samplers do.
Runner BaselineRunner(const std::string& name, int gridsize) {
  return [name, gridsize](CMeter& meter, int frames) {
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
            AddPixelXY(nullptr, gx, gy, rgb);
          }
        }
      }
      cost = meter.Stop(frames);
    }
    XCloseDisplay(display);
    return cost;
  };
}

// The XRender method's own requests alone; `normalised` sets the matrix W/N, H/N, 1 in 16.16.
// The last frame's pixels go to *pixels.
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

}  // namespace

int main() {
  tiravane_setscanrange = ScanRange;
  tiravane_addpixelxy = AddPixelXY;
  tiravane_sendrgb = SendRgb;

  struct SScreen {
    int width, height;
    const char* label;
  };
  const SScreen screens[] = {{1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};
  const int grids[] = {16, 64, 100, 256};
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
      const SCost xrender = Measure(server, GrabberRunner<CGrabberXRender>(n));
      Row(screen.label, "XRender grabber", n, xrender);
      std::vector<unsigned long> integerpixels, normalisedpixels;
      const SCost bare = Measure(server, BareRenderRunner(xvfb.Name(), n, false, &integerpixels));
      Row(screen.label, "XRender requests alone", n, bare);
      const SCost normalised =
          Measure(server, BareRenderRunner(xvfb.Name(), n, true, &normalisedpixels));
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
      const SCost baseline = Measure(server, BaselineRunner(xvfb.Name(), n));
      Row(screen.label, "full-screen XShmGetImage+avg", n, baseline);
      const SCost xgetimage = Measure(server, GrabberRunner<CGrabberXGetImage>(n), 0.6, 3);
      Row(screen.label, "XGetImage grabber", n, xgetimage);

      char line[512];
      const double total = xrender.clientms + xrender.serverms;
      snprintf(line, sizeof(line),
               "%s N=%d: XRender grabber / its requests alone: %.2f (CPU), %.2f (frame time); "
               "normalised / integer matrix: %.2f (CPU), %d of %d pixels differ (by at most %d); "
               "baseline / XRender grabber: %.1f (CPU)",
               screen.label, n, total / (bare.clientms + bare.serverms), bare.fps / xrender.fps,
               (normalised.clientms + normalised.serverms) / (bare.clientms + bare.serverms),
               differing, n * n, largest, (baseline.clientms + baseline.serverms) / total);
      ratios.push_back(line);
    }
  }
  printf("\n");
  for (const std::string& line : ratios) printf("%s\n", line.c_str());
  printf("(checksum %ld)\n", g_checksum);
  return 0;
}
