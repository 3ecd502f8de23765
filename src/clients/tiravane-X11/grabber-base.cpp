/*
 * Keeps the X connection, frame pacing and optional preview window that the capture loops build
 * on. Setup opens the display, reads the root visual's colour masks, readies the timer or the
 * vertical-blank waiter, and then hands over to the derived SetupMethod. Grid size must be set
 * before SetDebug, which sizes its window by it, and both interval and preview before Setup, which
 * acts on them. Failures are reported as false with the reason in m_error.
 */
#include "grabber-base.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "startup.h"
#include "timeutils.h"

namespace {

// The X protocol carries sizes as 16 bits, and the server refuses pixmaps above this side.
const int kLargestSide = 32767;

long double NowSeconds() { return GetTimeUs() / 1000000.0L; }

// "unable to open <what>" with the display that was tried: the name given, else DISPLAY. A
// DISPLAY that is set but empty is still named (so the text ends in the blank); XDisplayName
// would report it as not set.
std::string CannotOpen(const std::string& what, const char* name) {
  const char* tried = name != nullptr && *name != '\0' ? name : getenv("DISPLAY");
  if (tried != nullptr) return "unable to open " + what + " " + tried;
  return "unable to open " + what + ", DISPLAY environment variable not set";
}

}  // namespace

CGrabber::CGrabber(void* client, const std::atomic<bool>* stop, bool sync)
    : m_stop(stop),
      m_client(client),
      m_display(nullptr),
      m_root(None),
      m_rootinfo(),
      m_gridsize(0),
      m_debugopen(false),
      m_debugdpy(nullptr),
      m_debugwindow(None),
      m_debugwidth(0),
      m_debugheight(0),
      m_debuggc(nullptr),
      m_titletime(0),
      m_lastframetime(0),
      m_frametimesum(0),
      m_framecount(0),
      m_interval(0),
      m_timer(stop),
      m_sync(sync),
      m_sentaframe(false) {}

// Derived destructors have already run here, so they could still free their server resources
// through m_display.
CGrabber::~CGrabber() {
  if (m_display != nullptr) {
    XCloseDisplay(m_display);
    m_display = nullptr;
  }
  ClosePreview();
}

void CGrabber::ClosePreview() {
  // The flag makes a second call harmless, as when DropPreview is followed by the destructor.
  if (!m_debugopen) return;
  XFreeGC(m_debugdpy, m_debuggc);
  XDestroyWindow(m_debugdpy, m_debugwindow);
  XCloseDisplay(m_debugdpy);
  m_debugopen = false;
  m_debugdpy = nullptr;
  m_debugwindow = None;
  m_debuggc = nullptr;
}

void CGrabber::DropPreview() {
  PrintError(m_error);
  m_error.clear();
  ClosePreview();
}

void CGrabber::SetGridSize(int size) { m_gridsize = size; }

void CGrabber::SetInterval(double interval) { m_interval = interval; }

void CGrabber::SetDebug(const char* name) {
  m_debugdpy = XOpenDisplay(name);
  if (m_debugdpy == nullptr) {
    // The run goes on without a preview; every drawing step looks at m_debugopen first.
    PrintError(CannotOpen("debug display", name));
    return;
  }
  // The window is at least 200 pixels a side: a grid of 64 gets 200, a grid of 300 gets 300.
  const int side = m_gridsize < 200 ? 200 : m_gridsize;
  m_debugwidth = side;
  m_debugheight = side;
  m_debugwindow = XCreateSimpleWindow(m_debugdpy, RootWindow(m_debugdpy, DefaultScreen(m_debugdpy)),
                                      0, 0, side, side, 0, 0, 0);
  XMapWindow(m_debugdpy, m_debugwindow);
  XSync(m_debugdpy, False);
  m_debuggc = XCreateGC(m_debugdpy, m_debugwindow, 0, nullptr);

  const long double now = NowSeconds();
  m_framecount = 0;
  m_debugopen = true;
  // Both clocks start now, so the first title appears after a full second and the first frame is
  // timed from here.
  m_titletime = now;
  m_lastframetime = now;
  m_frametimesum = 0;
}

bool CGrabber::Setup() {
  m_display = XOpenDisplay(nullptr);
  if (m_display == nullptr) {
    m_error = CannotOpen("display", nullptr);
    return false;
  }
  m_root = RootWindow(m_display, DefaultScreen(m_display));
  XGetWindowAttributes(m_display, m_root, &m_rootinfo);
  m_splitter.SetMasks(m_rootinfo.visual->red_mask, m_rootinfo.visual->green_mask,
                      m_rootinfo.visual->blue_mask);

  if (m_interval > 0) {
    // The timer takes whole microseconds: 0.1 seconds becomes 100000.
    m_timer.SetInterval(llround(m_interval * 1000000));
  } else if (!m_vblankwaiter.Setup()) {
    m_error = m_vblankwaiter.GetError();
    return false;
  }

  // SetupMethod must start with an empty text, because the XGetImage method writes its own preview
  // error only when none is set.
  m_error.clear();
  return SetupMethod();
}

bool CGrabber::SetupMethod() { return true; }

bool CGrabber::Run() { return false; }

// The capture loops call this for every frame, so a changed screen size reaches the next scaling
// or sampling.
void CGrabber::RefreshRootAttributes() { XGetWindowAttributes(m_display, m_root, &m_rootinfo); }

bool CGrabber::Wait() {
  // Set before waiting, so a frame that was sent still counts when the wait fails.
  m_sentaframe = true;
  if (m_interval > 0) {
    m_timer.Wait();
    return true;
  }
  // The stored count is negative, so -2 waits for 2 blanks; a fraction is rounded, -2.4 also
  // giving 2.
  if (!m_vblankwaiter.Wait(static_cast<uint32_t>(lround(-m_interval)))) {
    m_error = m_vblankwaiter.GetError();
    return false;
  }
  return true;
}

void CGrabber::DrawPreview(XImage* image) {
  if (!m_debugopen) return;
  // The position uses the window's size at creation, whatever happened to it since.
  XPutImage(m_debugdpy, m_debugwindow, m_debuggc, image, 0, 0, (m_debugwidth - m_gridsize) / 2,
            (m_debugheight - m_gridsize) / 2, m_gridsize, m_gridsize);
  XSync(m_debugdpy, False);
}

void CGrabber::UpdateFpsTitle() {
  if (!m_debugopen) return;
  const long double now = NowSeconds();
  m_framecount++;
  m_frametimesum += now - m_lastframetime;
  m_lastframetime = now;
  // Frame times add up until a second has passed since the last title, so the sum below is at
  // least 1 and the divisions cannot meet a zero. Ten frames in 1.0 seconds average 0.1, which
  // gives 10 fps.
  if (now - m_titletime < 1) return;
  m_titletime = now;
  const long double fps = 1 / (m_frametimesum / m_framecount);
  m_frametimesum = 0;
  m_framecount = 0;

  std::ostringstream text;
  text << fps << " fps";
  const std::string title = text.str();
  XTextProperty property;
  // The property only borrows the characters of title, which must outlive the XSetWMName call.
  property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(title.c_str()));
  property.encoding = XA_STRING;
  property.format = 8;
  property.nitems = title.length();
  // No flush: the title travels with the next frame's XSync of the preview display.
  XSetWMName(m_debugdpy, m_debugwindow, &property);
}

bool CGrabber::CheckGridSize(Display* display, int depth) {
  const std::string grid = "Grid size " + std::to_string(m_gridsize);
  if (m_gridsize > kLargestSide) {
    m_error = grid + " is larger than the X server's limit of " + std::to_string(kLargestSide);
    return false;
  }
  // These values stand when the server lists no format for the depth.
  int bitsperpixel = 32;
  int pad = 32;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; i < count; i++) {
    if (formats[i].depth == depth) {
      bitsperpixel = formats[i].bits_per_pixel;
      pad = formats[i].scanline_pad;
    }
  }
  if (formats != nullptr) XFree(formats);
  const int64_t bitsperline = static_cast<int64_t>(m_gridsize) * bitsperpixel;
  // Each line is rounded up to whole pad units. With 101 pixels of 24 bits and a pad of 32, 2424
  // bits become 76 units or 304 bytes, and 101 lines take 30704. The sum is 64-bit because a side
  // of 32767 at 32 bits needs over 4 billion bytes, beyond an int.
  const int64_t bytes = (bitsperline + pad - 1) / pad * pad / 8 * m_gridsize;
  if (bytes > INT_MAX) {
    m_error = grid + " needs an image of " + std::to_string(bytes) +
              " bytes, more than an X image can hold";
    return false;
  }
  return true;
}
