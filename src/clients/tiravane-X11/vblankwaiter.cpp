#include "vblankwaiter.h"

#include <cstring>

std::string ToString(int number) { return std::to_string(number); }

CVblankWaiter::CVblankWaiter()
    : m_waitvideosync(nullptr),
      m_getvideosync(nullptr),
      m_display(nullptr),
      m_visualinfo(nullptr),
      m_window(0),
      m_context(nullptr),
      m_lastcount(0),
      m_targetcount(0),
      m_rebound(false) {}

CVblankWaiter::~CVblankWaiter() { Close(); }

bool CVblankWaiter::Setup() {
  // Normally there is nothing to free here; a waiter set up twice must not leak the first set-up.
  Close();

  m_display = XOpenDisplay(nullptr);
  if (m_display == nullptr) {
    m_error = "Unable to open display";
    return false;
  }
  if (!glXQueryExtension(m_display, nullptr, nullptr)) {
    m_error = "X server does not support GLX";
    return false;
  }
  const int screen = XDefaultScreen(m_display);
  const char* extensions = glXQueryExtensionsString(m_display, screen);
  if (extensions == nullptr || strstr(extensions, "SGI_video_sync") == nullptr) {
    m_error = "X server does not support SGI_video_sync";
    return false;
  }

  int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 0, GLX_GREEN_SIZE, 0, GLX_BLUE_SIZE, 0, None};
  m_visualinfo = glXChooseVisual(m_display, screen, attributes);
  if (m_visualinfo == nullptr) {
    m_error = "glXChooseVisual returned NULL";
    return false;
  }

  // The window is never mapped; it only gives the context a drawable. The colormap goes away
  // with the display.
  const Window root = XRootWindow(m_display, m_visualinfo->screen);
  XSetWindowAttributes windowattributes;
  windowattributes.border_pixel = 0;
  windowattributes.event_mask = StructureNotifyMask;
  windowattributes.colormap = XCreateColormap(m_display, root, m_visualinfo->visual, AllocNone);
  m_window = XCreateWindow(m_display, root, 0, 0, 256, 256, 0, m_visualinfo->depth, InputOutput,
                           m_visualinfo->visual, CWBorderPixel | CWEventMask | CWColormap,
                           &windowattributes);

  m_context = glXCreateContext(m_display, m_visualinfo, nullptr, True);
  if (m_context == nullptr) {
    m_error = "glXCreateContext returned NULL";
    return false;
  }
  const Bool current = glXMakeCurrent(m_display, m_window, m_context);
  if (current != True) {
    m_error = "glXMakeCurrent returned " + ToString(current);
    return false;
  }

  m_waitvideosync = reinterpret_cast<WaitVideoSyncProc>(
      glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXWaitVideoSyncSGI")));
  if (m_waitvideosync == nullptr) {
    m_error = "glXWaitVideoSyncSGI not found";
    return false;
  }
  unsigned int count;
  int result = m_waitvideosync(2, 0, &count);
  if (result != 0) {
    m_error = "glXWaitVideoSyncSGI returned " + ToString(result);
    return false;
  }

  m_getvideosync = reinterpret_cast<GetVideoSyncProc>(
      glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXGetVideoSyncSGI")));
  if (m_getvideosync == nullptr) {
    m_error = "glXGetVideoSyncSGI not found";
    return false;
  }
  result = m_getvideosync(&count);
  if (result != 0) {
    m_error = "glXGetVideoSyncSGI returned " + ToString(result);
    return false;
  }

  m_rebound = false;
  m_lastcount = count;
  m_targetcount = count;
  return true;
}

bool CVblankWaiter::Wait(uint32_t n) {
  unsigned int cur;
  int result = m_getvideosync(&cur);
  if (result != 0) {
    m_error = "glXGetVideoSyncSGI returned " + ToString(result);
    return false;
  }

  // The target advances by n on every call, so the long-run rate is the refresh rate over n. A
  // count of 0 would never block and turn the frame loop into a busy loop: it counts as 1.
  const uint32_t target = m_targetcount + (n == 0 ? 1 : n);
  m_targetcount = target;

  // Counter values wrap modulo 2^32; the difference read as signed says ahead or behind.
  const int32_t distance = static_cast<int32_t>(target - static_cast<uint32_t>(cur));
  if (distance > 0) {
    // Of the distance + 1 values cur ... target only target leaves this remainder, so one call
    // sleeps until the counter reaches it.
    const uint32_t divisor = static_cast<uint32_t>(distance) + 1;
    result = m_waitvideosync(static_cast<int>(divisor), static_cast<int>(target % divisor), &cur);
    if (result != 0) {
      m_error = "glXWaitVideoSyncSGI returned " + ToString(result);
      return false;
    }
  }

  if (cur > m_lastcount) {
    m_rebound = false;
    m_lastcount = cur;
    return true;
  }

  // The counter has not advanced since the last progress. First re-bind the context; if that
  // did not help by the next wait, start over with a new connection.
  if (m_rebound) {
    Close();
    return Setup();
  }
  Bool current = glXMakeCurrent(m_display, None, nullptr);
  if (current == True) current = glXMakeCurrent(m_display, m_window, m_context);
  if (current != True) {
    m_error = "glXMakeCurrent returned " + ToString(current);
    return false;
  }
  m_rebound = true;
  return true;
}

void CVblankWaiter::Close() {
  // The context is destroyed while still current; the display goes last.
  if (m_visualinfo != nullptr) {
    XFree(m_visualinfo);
    m_visualinfo = nullptr;
  }
  if (m_context != nullptr) {
    glXDestroyContext(m_display, m_context);
    m_context = nullptr;
  }
  if (m_window != 0) {
    XDestroyWindow(m_display, m_window);
    m_window = 0;
  }
  if (m_display != nullptr) {
    XCloseDisplay(m_display);
    m_display = nullptr;
  }
  m_waitvideosync = nullptr;
  m_getvideosync = nullptr;
}
