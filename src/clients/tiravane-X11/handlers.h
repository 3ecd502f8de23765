// The process-wide stop and X-error flags and the handlers that set them.
#ifndef TIRAVANE_HANDLERS_H
#define TIRAVANE_HANDLERS_H

#include <X11/Xlib.h>

#include <atomic>

// Set by SIGINT, SIGTERM and fatal X errors; never cleared. Written from a signal handler,
// hence a lock-free atomic.
extern std::atomic<bool> g_stop;
static_assert(std::atomic<bool>::is_always_lock_free, "g_stop must be lock-free");

// Set by every X error; read and cleared by the XGetImage grabber right after each request.
extern bool g_xerror;

void HandleSignal(int signum);
int HandleXError(Display* dpy, XErrorEvent* event);

#endif
