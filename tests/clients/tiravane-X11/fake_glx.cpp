/*
 * Implements the X and GLX entry points by reading the switches and updating the counts and
 * records in g_fakeglx. Calls that take a display pass it through CheckDisplay, which notes a
 * closed or foreign one. Misuse is only written to faults and the call usually goes on, so a test
 * must look at faults to notice it. The two video sync functions are reached only through the
 * pointers that glXGetProcAddress returns, and both work on the shared counter.
 */
#include "fake_glx.h"

#include <cstring>

// Nothing in these functions resets it as a whole, so switches, queued results and counts last
// until the test assigns them anew.
SFakeGlx g_fakeglx;

namespace {

// The three ids differ because X ids are plain integers: a window passed as a colormap compiles,
// and only the value gives it away.
const Window kRoot = 0x100;
const Window kWindow = 0x200;
const Colormap kColormap = 0x300;

// Only the addresses of these two tags are used, as recognisable handles; nothing here reads
// through them.
char g_displaytag;
char g_contexttag;
Display* const kDisplay = reinterpret_cast<Display*>(&g_displaytag);
const GLXContext kContext = reinterpret_cast<GLXContext>(&g_contexttag);
Visual g_visual;
// The one visual info that is out at the moment, or null; XFree and glXCreateContext compare their
// argument with it.
XVisualInfo* g_visualinfo = nullptr;

// Demands exactly one open connection besides the right pointer. Callers that lower a count use
// the result as a guard; the others ignore it and carry on after the fault is noted.
bool CheckDisplay(Display* display, const char* call) {
  if (display == kDisplay && g_fakeglx.displays == 1) return true;
  g_fakeglx.faults.push_back(std::string(call) + " on a display that is not open");
  return false;
}

// The request is recorded before anything can fail. A queued result other than 0 is returned with
// count untouched; a queued 0 uses up its place and takes the normal path.
int WaitVideoSync(int divisor, int remainder, unsigned int* count) {
  g_fakeglx.waits.emplace_back(divisor, remainder);
  if (!g_fakeglx.waitresults.empty()) {
    const int result = g_fakeglx.waitresults.front();
    g_fakeglx.waitresults.pop_front();
    if (result != 0) return result;
  }
  // Without this check the loop below would divide by zero or never reach a remainder outside 0 to
  // divisor - 1.
  if (divisor <= 0 || remainder < 0 || remainder >= divisor) {
    g_fakeglx.faults.push_back("wait with divisor " + std::to_string(divisor) + " remainder " +
                               std::to_string(remainder));
    return -1;
  }
  // With counter 5, divisor 3 and remainder 1 the loop passes 5 and 6 and stops at 7. A counter
  // that already fits stays as it is.
  while (g_fakeglx.counter % static_cast<uint32_t>(divisor) != static_cast<uint32_t>(remainder))
    g_fakeglx.counter++;
  *count = g_fakeglx.counter;
  return 0;
}

// Reports the counter without moving it, after the same handling of queued results as in
// WaitVideoSync.
int GetVideoSync(unsigned int* count) {
  if (!g_fakeglx.getresults.empty()) {
    const int result = g_fakeglx.getresults.front();
    g_fakeglx.getresults.pop_front();
    if (result != 0) return result;
  }
  *count = g_fakeglx.counter;
  return 0;
}

}  // namespace

Display* XOpenDisplay(const char*) {
  if (g_fakeglx.nodisplay) return nullptr;
  if (g_fakeglx.displays != 0) g_fakeglx.faults.push_back("second display opened");
  g_fakeglx.displays++;
  g_fakeglx.opens++;
  return kDisplay;
}

int XCloseDisplay(Display* display) {
  if (CheckDisplay(display, "XCloseDisplay")) g_fakeglx.displays--;
  return 0;
}

int XDefaultScreen(Display* display) {
  CheckDisplay(display, "XDefaultScreen");
  return 0;
}

Window XRootWindow(Display* display, int screen) {
  CheckDisplay(display, "XRootWindow");
  if (screen != 0) g_fakeglx.faults.push_back("root of screen " + std::to_string(screen));
  return kRoot;
}

Bool glXQueryExtension(Display* display, int*, int*) {
  CheckDisplay(display, "glXQueryExtension");
  return g_fakeglx.noglx ? False : True;
}

const char* glXQueryExtensionsString(Display* display, int) {
  CheckDisplay(display, "glXQueryExtensionsString");
  return g_fakeglx.extensions;
}

XVisualInfo* glXChooseVisual(Display* display, int, int* attributes) {
  CheckDisplay(display, "glXChooseVisual");
  g_fakeglx.visualattributes.clear();
  // Boolean attributes stand alone; the others are followed by a value.
  for (int* attribute = attributes; *attribute != None; attribute++) {
    g_fakeglx.visualattributes.push_back(*attribute);
    // The value is taken together with its attribute, so that a value of 0, which equals None,
    // does not end the list early.
    if (*attribute != GLX_RGBA && *attribute != GLX_DOUBLEBUFFER && *attribute != GLX_STEREO)
      g_fakeglx.visualattributes.push_back(*++attribute);
  }
  // Checked after the list is recorded, so a test can inspect the attributes of a failed choice
  // too.
  if (g_fakeglx.novisual) return nullptr;
  g_visualinfo = new XVisualInfo();
  g_visualinfo->visual = &g_visual;
  g_visualinfo->screen = 0;
  g_visualinfo->depth = 24;
  g_fakeglx.visuals++;
  return g_visualinfo;
}

int XFree(void* data) {
  // The null test matters when nothing is out: null would then equal g_visualinfo, and freeing
  // null counts as a fault here.
  if (data != g_visualinfo || g_visualinfo == nullptr) {
    g_fakeglx.faults.push_back("XFree of something not handed out");
    return 0;
  }
  delete g_visualinfo;
  g_visualinfo = nullptr;
  g_fakeglx.visuals--;
  return 1;
}

Colormap XCreateColormap(Display* display, Window window, Visual* visual, int alloc) {
  CheckDisplay(display, "XCreateColormap");
  if (window != kRoot || visual != &g_visual || alloc != AllocNone)
    g_fakeglx.faults.push_back("colormap not AllocNone for the chosen visual on the root");
  return kColormap;
}

Window XCreateWindow(Display* display, Window parent, int, int, unsigned int width,
                     unsigned int height, unsigned int, int depth, unsigned int windowclass,
                     Visual* visual, unsigned long mask, XSetWindowAttributes* attributes) {
  CheckDisplay(display, "XCreateWindow");
  g_fakeglx.windowwidth = width;
  g_fakeglx.windowheight = height;
  g_fakeglx.windowdepth = depth;
  g_fakeglx.windowmask = mask;
  // Copied whether or not mask selects it; windowmask is kept as well, so a test can tell if the
  // event mask would take effect.
  g_fakeglx.windoweventmask = attributes->event_mask;
  if (parent != kRoot || windowclass != InputOutput || visual != &g_visual ||
      attributes->colormap != kColormap)
    g_fakeglx.faults.push_back(
        "window not an InputOutput child of the root with the chosen visual and colormap");
  g_fakeglx.windows++;
  return kWindow;
}

int XDestroyWindow(Display* display, Window window) {
  // A closed display leaves two faults, one from CheckDisplay and one from the else branch, and
  // the count stays unchanged.
  if (CheckDisplay(display, "XDestroyWindow") && window == kWindow && g_fakeglx.windows == 1)
    g_fakeglx.windows--;
  else
    g_fakeglx.faults.push_back("XDestroyWindow of a window that does not exist");
  return 1;
}

GLXContext glXCreateContext(Display* display, XVisualInfo* visualinfo, GLXContext share,
                            Bool direct) {
  CheckDisplay(display, "glXCreateContext");
  if (visualinfo != g_visualinfo || share != nullptr)
    g_fakeglx.faults.push_back("context not for the chosen visual, or shared");
  g_fakeglx.directcontext = direct == True;
  if (g_fakeglx.nocontext) return nullptr;
  g_fakeglx.contexts++;
  return kContext;
}

void glXDestroyContext(Display* display, GLXContext context) {
  if (CheckDisplay(display, "glXDestroyContext") && context == kContext && g_fakeglx.contexts == 1)
    g_fakeglx.contexts--;
  else
    g_fakeglx.faults.push_back("glXDestroyContext of a context that does not exist");
  // Destroying the current context also clears the current drawable, so a test sees nothing
  // current afterwards.
  if (g_fakeglx.currentcontext == context) {
    g_fakeglx.currentcontext = nullptr;
    g_fakeglx.currentdrawable = None;
  }
}

Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context) {
  CheckDisplay(display, "glXMakeCurrent");
  // Counts failed calls too. A queued result other than True leaves the current drawable and
  // context as they were.
  g_fakeglx.makecurrents++;
  if (!g_fakeglx.makecurrentresults.empty()) {
    const Bool result = g_fakeglx.makecurrentresults.front();
    g_fakeglx.makecurrentresults.pop_front();
    if (result != True) return result;
  }
  g_fakeglx.currentdrawable = drawable;
  g_fakeglx.currentcontext = context;
  return True;
}

// Records each name asked for, even one that resolves to null. The pointer returned has a generic
// type, so the caller must cast it back to the real signature.
void (*glXGetProcAddress(const GLubyte* name))() {
  const std::string text(reinterpret_cast<const char*>(name));
  g_fakeglx.resolved.push_back(text);
  if (text == "glXWaitVideoSyncSGI" && !g_fakeglx.nowaitentry)
    return reinterpret_cast<void (*)()>(WaitVideoSync);
  if (text == "glXGetVideoSyncSGI" && !g_fakeglx.nogetentry)
    return reinterpret_cast<void (*)()>(GetVideoSync);
  return nullptr;
}
