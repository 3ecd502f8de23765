#include "grabber-xrender.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "binding/lightlibrary.h"
#include "handlers.h"
#include "pixelrow.h"

void SetScaleTransform(XTransform* transform, int width, int height, int gridsize) {
  // Plain integers, not W/N in 16.16: read as 16.16 numbers the diagonal is W/65536, H/65536,
  // N/65536, and the common factor cancels in the projective divide, leaving a scale of exactly
  // W/N across and H/N down whatever the sizes, where W/N in 16.16 would mostly be rounded.
  memset(transform, 0, sizeof(*transform));
  transform->matrix[0][0] = width;
  transform->matrix[1][1] = height;
  transform->matrix[2][2] = gridsize;
}

CGrabberXRender::CGrabberXRender(void* client, const std::atomic<bool>* stop, bool sync)
    : CGrabber(client, stop, sync),
      m_rootformat(nullptr),
      m_scaledformat(nullptr),
      m_rootpicture(None),
      m_scaledpicture(None),
      m_pictureattrs(),
      m_scaletransform(),
      m_scaledpixmap(None),
      m_shminfo(),
      m_shmimage(nullptr),
      m_shmattached(false) {
  m_shminfo.shmid = -1;
  m_shminfo.shmaddr = nullptr;
}

CGrabberXRender::~CGrabberXRender() {
  // Only what SetupMethod made; the display itself is closed by the base.
  if (m_rootpicture != None) XRenderFreePicture(m_display, m_rootpicture);
  if (m_scaledpicture != None) XRenderFreePicture(m_display, m_scaledpicture);
  if (m_scaledpixmap != None) XFreePixmap(m_display, m_scaledpixmap);
  if (m_shmattached) XShmDetach(m_display, &m_shminfo);
  if (m_shmimage != nullptr) XDestroyImage(m_shmimage);
  if (m_shminfo.shmaddr != nullptr) shmdt(m_shminfo.shmaddr);
  if (m_shminfo.shmid != -1) shmctl(m_shminfo.shmid, IPC_RMID, nullptr);
}

bool CGrabberXRender::VerifyExtensions() {
  int eventbase, errorbase;
  if (!XRenderQueryExtension(m_display, &eventbase, &errorbase)) {
    m_error = "XRender extension not found";
    return false;
  }
  int major, minor;
  if (!XRenderQueryVersion(m_display, &major, &minor)) {
    m_error = "Unable to get XRender version";
    return false;
  }
  if (major != 0 || minor < 10) {
    m_error = "Incompatible XRender extension";
    return false;
  }
  if (!XShmQueryExtension(m_display)) {
    m_error = "Shared memory extension not supported";
    return false;
  }
  return true;
}

bool CGrabberXRender::SetupMethod() {
  if (!VerifyExtensions()) return false;
  const int n = m_gridsize;
  Visual* visual = m_rootinfo.visual;
  const int depth = m_rootinfo.depth;
  if (!CheckGridSize(m_display, depth)) return false;

  m_scaledpixmap = XCreatePixmap(m_display, m_root, n, n, depth);
  m_rootformat = XRenderFindVisualFormat(m_display, visual);
  m_scaledformat = XRenderFindVisualFormat(m_display, visual);
  if (m_rootformat == nullptr || m_scaledformat == nullptr) {
    m_error = "No XRender picture format for the root window's visual";
    return false;
  }
  m_rootpicture = XRenderCreatePicture(m_display, m_root, m_rootformat, CPRepeat, &m_pictureattrs);
  m_scaledpicture =
      XRenderCreatePicture(m_display, m_scaledpixmap, m_scaledformat, CPRepeat, &m_pictureattrs);
  XRenderSetPictureFilter(m_display, m_rootpicture, const_cast<char*>("bilinear"), nullptr, 0);
  if (!MakeSharedImage(visual, depth)) return false;
  // XPutImage draws only an image of the window's own depth: on a preview display of another
  // depth every frame's drawing would be answered with a BadMatch.
  const int previewdepth = m_debugopen ? DefaultDepth(m_debugdpy, DefaultScreen(m_debugdpy)) : 0;
  if (m_debugopen && previewdepth != depth) {
    m_error = "Unable to show a preview of depth " + std::to_string(depth) +
              " on the debug display of depth " + std::to_string(previewdepth);
    DropPreview();
  }
  return true;
}

bool CGrabberXRender::MakeSharedImage(Visual* visual, int depth) {
  const int n = m_gridsize;
  m_shmimage = XShmCreateImage(m_display, visual, depth, ZPixmap, nullptr, &m_shminfo, n, n);
  if (m_shmimage == nullptr) {
    m_error = "Unable to create the shared memory image";
    return false;
  }
  m_shminfo.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(m_shmimage->bytes_per_line) * m_shmimage->height,
             IPC_CREAT | 0600);
  if (m_shminfo.shmid == -1) {
    m_error = std::string("Unable to create the shared memory segment: ") + strerror(errno);
    return false;
  }
  void* address = shmat(m_shminfo.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    m_error = std::string("Unable to attach the shared memory segment: ") + strerror(errno);
    return false;
  }
  m_shminfo.shmaddr = static_cast<char*>(address);
  m_shmimage->data = m_shminfo.shmaddr;
  m_shminfo.readOnly = False;

  // An attach the server refuses arrives as an X error; nothing else reads g_xerror in this
  // method, so it is cleared here to see that error alone.
  g_xerror = false;
  XShmAttach(m_display, &m_shminfo);
  XSync(m_display, False);
  if (g_xerror) {
    m_error = "The X server could not attach the shared memory segment";
    return false;
  }
  m_shmattached = true;
  // Marked for removal now that both sides hold it: the segment goes with the last detach, even
  // when the process dies without its teardown (Xlib's I/O-error handler exits at once).
  shmctl(m_shminfo.shmid, IPC_RMID, nullptr);
  return true;
}

bool CGrabberXRender::Run() {
  const int n = m_gridsize;
  // One row of the scaled image at a time: its colours, and room for its pixel values on the way.
  std::vector<unsigned long> pixels(n);
  std::vector<int> colours(3 * static_cast<size_t>(n));
  tiravane_setscanrange(m_client, n, n);
  while (!*m_stop) {
    RefreshRootAttributes();
    SetScaleTransform(&m_scaletransform, m_rootinfo.width, m_rootinfo.height, n);
    XRenderSetPictureTransform(m_display, m_rootpicture, &m_scaletransform);
    XRenderComposite(m_display, PictOpSrc, m_rootpicture, None, m_scaledpicture, 0, 0, 0, 0, 0, 0,
                     n, n);
    XSync(m_display, False);
    XShmGetImage(m_display, m_scaledpixmap, m_shmimage, 0, 0, AllPlanes);

    // Locals for the per-pixel loop, which the library call would otherwise make reload each
    // time: the stop flag's address, the handle and the library's entry stay the same.
    const std::atomic<bool>& stop = *m_stop;
    void* const client = m_client;
    void (*const addpixelxy)(void*, int, int, int*) = tiravane_addpixelxy;
    for (int y = 0; y < n && !stop; y++) {
      ReadColourRow(m_shmimage, y, m_splitter, pixels.data(), colours.data());
      int* rgb = colours.data();
      for (int x = 0; x < n && !stop; x++, rgb += 3) addpixelxy(client, x, y, rgb);
    }

    if (!tiravane_sendrgb(m_client, m_sync, nullptr)) {
      m_error = LightError(m_client);
      return true;
    }
    DrawPreview(m_shmimage);
    if (!Wait()) return false;
    UpdateFpsTitle();
  }
  m_error.clear();
  return true;
}
