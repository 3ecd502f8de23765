// CGrabberXRender: the default capture method. The X server scales the whole root window down to
// an N x N pixmap (RENDER, bilinear filter) and the client reads it back through one MIT-SHM
// image, so a frame costs a handful of requests whatever N is.
#ifndef TIRAVANE_GRABBER_XRENDER_H
#define TIRAVANE_GRABBER_XRENDER_H

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

#include <atomic>

#include "grabber-base.h"

// The matrix that scales a W x H picture to N x N: only the diagonal W, H, N, as plain integers.
void SetScaleTransform(XTransform* transform, int width, int height, int gridsize);

class CGrabberXRender : public CGrabber {
 public:
  CGrabberXRender(void* client, const std::atomic<bool>* stop, bool sync);
  ~CGrabberXRender() override;

  bool SetupMethod() override;
  bool Run() override;
  bool VerifyExtensions();

 private:
  bool MakeSharedImage(Visual* visual, int depth);

  XRenderPictFormat* m_rootformat;
  XRenderPictFormat* m_scaledformat;
  Picture m_rootpicture;
  Picture m_scaledpicture;
  XRenderPictureAttributes m_pictureattrs;
  XTransform m_scaletransform;
  Pixmap m_scaledpixmap;
  XShmSegmentInfo m_shminfo;  // shmid -1 and shmaddr null until made
  XImage* m_shmimage;
  bool m_shmattached;  // the X server has attached the segment
};

#endif
