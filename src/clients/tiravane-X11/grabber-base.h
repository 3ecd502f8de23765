// CGrabber: what both capture methods share during one connection to the light daemon: the
// grabbed display and its root window, the grid size, frame pacing, the debug preview window and
// the error text. The connection loop constructs one, configures it, calls Setup and then Run,
// and destroys it. The capture itself lives in the derived classes (grabber-xgetimage,
// grabber-xrender).
#ifndef TIRAVANE_GRABBER_BASE_H
#define TIRAVANE_GRABBER_BASE_H

#include <X11/Xlib.h>

#include <atomic>
#include <string>

#include "pixelsplitter.h"
#include "timer.h"
#include "vblankwaiter.h"

class CGrabber {
 public:
  CGrabber(void* client, const std::atomic<bool>* stop, bool sync);
  virtual ~CGrabber();
  CGrabber(const CGrabber&) = delete;
  CGrabber& operator=(const CGrabber&) = delete;

  void SetGridSize(int size);
  // Seconds between frames when positive; minus the number of vertical blanks otherwise.
  void SetInterval(double interval);
  // Opens the preview window on the named display (null: the default display).
  void SetDebug(const char* name);

  bool Setup();
  virtual bool SetupMethod();
  // The frame loop of one connection. True when the pass is over: with an empty error text after
  // a stop request, with the library's text after sending failed. False when waiting failed.
  virtual bool Run();

  const std::string& GetError() const { return m_error; }
  // True once a frame has reached the daemon: Wait follows every successful send.
  bool SentAFrame() const { return m_sentaframe; }

 protected:
  void RefreshRootAttributes();
  bool Wait();
  // The preview cannot be made (m_error says why): prints the reason, clears it and closes the
  // preview. The preview is only a debugging aid, so the capture goes on without it.
  void DropPreview();
  // Draws the frame's N x N image centred in the preview window, when it is open.
  void DrawPreview(XImage* image);
  void UpdateFpsTitle();
  // False with m_error set when an N x N pixmap or image of this depth on this display is more
  // than the X server takes (a side above 32767) or than Xlib's int offsets reach.
  bool CheckGridSize(Display* display, int depth);

  const std::atomic<bool>* m_stop;
  std::string m_error;
  void* m_client;
  Display* m_display;
  Window m_root;
  XWindowAttributes m_rootinfo;
  int m_gridsize;

  bool m_debugopen;
  Display* m_debugdpy;
  Window m_debugwindow;
  int m_debugwidth;
  int m_debugheight;
  GC m_debuggc;
  long double m_titletime;      // seconds
  long double m_lastframetime;  // seconds
  long double m_frametimesum;   // seconds
  int m_framecount;

  // Member order decides teardown: the vertical-blank waiter ends before the timer.
  double m_interval;
  CTimer m_timer;
  bool m_sync;
  CVblankWaiter m_vblankwaiter;

  // Pixel layout of the root window's visual, set by Setup.
  CPixelSplitter m_splitter;

 private:
  // Frees the preview's graphics context, window and display connection, when it is open.
  void ClosePreview();

  bool m_sentaframe;
};

#endif
