#include "grabber-xgetimage.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdint>

#include "binding/lightlibrary.h"
#include "handlers.h"

int SamplePosition(int side, int index, int gridsize) {
  // 64-bit product: the result is the same, but a large grid cannot overflow it.
  return static_cast<int>(static_cast<int64_t>(side - 1) * index / gridsize);
}

CGrabberXGetImage::CGrabberXGetImage(void* client, const std::atomic<bool>* stop, bool sync)
    : CGrabber(client, stop, sync), m_previewimage(nullptr) {}

CGrabberXGetImage::~CGrabberXGetImage() {
  if (m_previewimage != nullptr) XDestroyImage(m_previewimage);
}

bool CGrabberXGetImage::SetupMethod() {
  if (!m_debugopen) return true;
  const int screen = DefaultScreen(m_debugdpy);
  // The image is read from the preview display's root window, which the request must lie
  // within: a grid larger than that screen would only raise a BadMatch.
  const bool fits = m_gridsize <= DisplayWidth(m_debugdpy, screen) &&
                    m_gridsize <= DisplayHeight(m_debugdpy, screen);
  // Only a buffer in the preview display's own format; the samples overwrite it.
  if (fits && CheckGridSize(m_debugdpy, DefaultDepth(m_debugdpy, screen)))
    m_previewimage = XGetImage(m_debugdpy, RootWindow(m_debugdpy, screen), 0, 0, m_gridsize,
                               m_gridsize, AllPlanes, ZPixmap);
  if (m_previewimage == nullptr) {
    if (m_error.empty())
      m_error = "Unable to make a " + std::to_string(m_gridsize) + "x" +
                std::to_string(m_gridsize) + " preview image on the debug display";
    // The sample loop must not take an error of this request for one of its own.
    g_xerror = false;
    DropPreview();
  }
  return true;
}

bool CGrabberXGetImage::Run() {
  const int n = m_gridsize;
  tiravane_setscanrange(m_client, n, n);
  while (!*m_stop) {
    RefreshRootAttributes();
    for (int y = 0; y < n && !*m_stop; y++) {
      for (int x = 0; x < n && !*m_stop; x++) {
        XImage* image =
            XGetImage(m_display, m_root, SamplePosition(m_rootinfo.width, x, n),
                      SamplePosition(m_rootinfo.height, y, n), 1, 1, AllPlanes, ZPixmap);
        if (g_xerror) {
          // Most likely the screen shrank and the point now lies outside it.
          g_xerror = false;
          if (image != nullptr) XDestroyImage(image);
          sleep(1);
          RefreshRootAttributes();
          continue;
        }
        if (image == nullptr) continue;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        int rgb[3];
        m_splitter.Split(pixel, rgb);
        tiravane_addpixelxy(m_client, x, y, rgb);
        if (m_debugopen) XPutPixel(m_previewimage, x, y, pixel);
      }
    }

    if (!tiravane_sendrgb(m_client, m_sync, nullptr)) {
      m_error = LightError(m_client);
      return true;
    }
    DrawPreview(m_previewimage);
    if (!Wait()) return false;
    UpdateFpsTitle();
  }
  m_error.clear();
  return true;
}
