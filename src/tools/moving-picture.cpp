// moving-picture: paints a slowly moving rainbow of blocks onto the root window of DISPLAY until
// it is stopped. It gives the client something to follow on a private Xvfb that has no desktop.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>

#include <cmath>
#include <cstdio>

namespace {

volatile sig_atomic_t g_done = 0;

void Stop(int) { g_done = 1; }

// Hue in turns (0 to 1) at full saturation and value, as a 24-bit TrueColor pixel.
unsigned long HuePixel(double hue) {
  double h = (hue - std::floor(hue)) * 6.0;
  double f = h - std::floor(h);
  double rgb[3];
  switch (static_cast<int>(h)) {
    case 0:
      rgb[0] = 1;
      rgb[1] = f;
      rgb[2] = 0;
      break;
    case 1:
      rgb[0] = 1 - f;
      rgb[1] = 1;
      rgb[2] = 0;
      break;
    case 2:
      rgb[0] = 0;
      rgb[1] = 1;
      rgb[2] = f;
      break;
    case 3:
      rgb[0] = 0;
      rgb[1] = 1 - f;
      rgb[2] = 1;
      break;
    case 4:
      rgb[0] = f;
      rgb[1] = 0;
      rgb[2] = 1;
      break;
    default:
      rgb[0] = 1;
      rgb[1] = 0;
      rgb[2] = 1 - f;
      break;
  }
  return (std::lround(rgb[0] * 255) << 16) | (std::lround(rgb[1] * 255) << 8) |
         std::lround(rgb[2] * 255);
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "moving-picture: unable to open display\n");
    return 1;
  }
  signal(SIGINT, Stop);
  signal(SIGTERM, Stop);

  Window root = DefaultRootWindow(dpy);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  const int columns = 32, rows = 18;
  const timespec frame = {0, 50000000};  // 20 frames a second
  for (double t = 0; !g_done; t += 0.05) {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, root, &attrs);
    for (int y = 0; y < rows; y++) {
      for (int x = 0; x < columns; x++) {
        double hue = static_cast<double>(x) / columns + 0.3 * std::sin(y * 0.4 + t) + t * 0.05;
        XSetForeground(dpy, gc, HuePixel(hue));
        int x0 = attrs.width * x / columns, y0 = attrs.height * y / rows;
        int x1 = attrs.width * (x + 1) / columns, y1 = attrs.height * (y + 1) / rows;
        XFillRectangle(dpy, root, gc, x0, y0, x1 - x0, y1 - y0);
      }
    }
    XSync(dpy, False);
    nanosleep(&frame, nullptr);
  }
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
  return 0;
}
