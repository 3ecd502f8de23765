/*
 * Drives an X server and reads resource counts for the tests that use it. Painting and resizing
 * each open a connection of their own by display name, return false when it cannot be opened, and
 * sync before closing so that the server has handled their requests by the time they return. The
 * client count runs over the caller's connection instead and writes its request by hand. The
 * segment and heap counts ask the kernel and the C library and need no X server.
 */
#include "screenhelpers.h"

#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XResproto.h>
#include <X11/extensions/Xrandr.h>
#include <malloc.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool PaintRoot(const std::string& display, const std::function<unsigned long(int, int)>& pixel) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return false;
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, root, &attrs);
  XImage* image = XCreateImage(dpy, attrs.visual, attrs.depth, ZPixmap, 0, nullptr, attrs.width,
                               attrs.height, 32, 0);
  // With no data given, XCreateImage still works out bytes_per_line, padded to 32 bits: 320 pixels
  // of 32 bits make 1280 bytes. The buffer must come from malloc because XDestroyImage frees it
  // together with the image.
  image->data =
      static_cast<char*>(malloc(static_cast<size_t>(image->bytes_per_line) * image->height));
  for (int y = 0; y < attrs.height; y++)
    for (int x = 0; x < attrs.width; x++) XPutPixel(image, x, y, pixel(x, y));
  const Pixmap pixmap = XCreatePixmap(dpy, root, attrs.width, attrs.height, attrs.depth);
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, attrs.width, attrs.height);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  // Setting a background does not repaint the window; the clear draws it.
  XClearWindow(dpy, root);
  XFreeGC(dpy, gc);
  // The root window keeps its own reference to the background.
  XFreePixmap(dpy, pixmap);
  XDestroyImage(image);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}

bool ResizeScreen(const std::string& display, int width, int height) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return false;
  const Window root = DefaultRootWindow(dpy);
  // Without this, closing the last connection resets the server and undoes the new size.
  XSetCloseDownMode(dpy, RetainPermanent);
  XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
  bool ok = resources != nullptr;
  // A screen cannot be smaller than an active CRTC; switch them off first.
  for (int i = 0; ok && i < resources->ncrtc; i++)
    XRRSetCrtcConfig(dpy, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0,
                     nullptr, 0);
  if (resources != nullptr) XRRFreeScreenResources(resources);
  if (ok) {
    // 25.4 mm to the inch over 96 dots, scaled by ten to stay in integers: 320 pixels give 84 mm,
    // rounded down.
    const int mmwidth = width * 254 / 960;  // 96 dpi
    const int mmheight = height * 254 / 960;
    XRRSetScreenSize(dpy, root, width, height, mmwidth, mmheight);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return ok;
}

int CountServerClients(Display* dpy) {
  int opcode, event, error;
  if (!XQueryExtension(dpy, "X-Resource", &opcode, &event, &error)) return -1;
  // No client library for X-Resource here; its QueryClients request is one word long.
  LockDisplay(dpy);
  xXResQueryClientsReq* request;
  GetReq(XResQueryClients, request);
  // GetReq has put the request's own number here; the server expects the major opcode it assigned
  // to the extension.
  request->reqType = opcode;
  request->XResReqType = X_XResQueryClients;
  xXResQueryClientsReply reply;
  int count = -1;
  if (_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse)) {
    count = static_cast<int>(reply.num_clients);
    // The client list follows the fixed part of the reply, length counting its 4-byte words. Left
    // unread, it would be taken for the start of the next reply.
    _XEatDataWords(dpy, reply.length);
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return count;
}

std::vector<shmid_ds> SegmentsCreatedBy(pid_t pid) {
  shminfo info;
  // IPC_INFO returns the highest used index of the kernel's segment table; on failure it is -1 and
  // the loop does not run.
  const int highest = shmctl(0, IPC_INFO, reinterpret_cast<shmid_ds*>(&info));
  std::vector<shmid_ds> found;
  for (int index = 0; index <= highest; index++) {
    shmid_ds segment;
    // SHM_STAT takes a table index, not a segment id, and fails for an unused slot, which is
    // skipped.
    if (shmctl(index, SHM_STAT, &segment) >= 0 && segment.shm_cpid == pid) found.push_back(segment);
  }
  return found;
}

// Blocks that malloc maps on their own with mmap are counted in another field and are not
// included.
size_t HeapInUse() { return mallinfo2().uordblks; }
