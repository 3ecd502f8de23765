// CGrabberXGetImage: samples the root window at N x N points, one single-pixel XGetImage request
// each. Needs no extension; follows a shrinking screen through the BadMatch its requests raise.
#ifndef TIRAVANE_GRABBER_XGETIMAGE_H
#define TIRAVANE_GRABBER_XGETIMAGE_H

#include <X11/Xlib.h>

#include <atomic>

#include "grabber-base.h"

// The point read for grid column x (or row y) on a screen side of `side` pixels: from 0 up to
// short of the far edge.
int SamplePosition(int side, int index, int gridsize);

class CGrabberXGetImage : public CGrabber {
 public:
  CGrabberXGetImage(void* client, const std::atomic<bool>* stop, bool sync);
  ~CGrabberXGetImage() override;

  bool SetupMethod() override;
  bool Run() override;

 private:
  XImage* m_previewimage;  // N x N in the preview display's format; null without a preview
};

#endif
