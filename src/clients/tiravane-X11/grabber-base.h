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
  // The frame loop of one connection; see the result table in grabber-base.cpp.
  virtual bool Run();

  const std::string& GetError() const { return m_error; }

 protected:
  void RefreshRootAttributes();
  bool Wait();
  void UpdateFpsTitle();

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

  double m_interval;
  CTimer m_timer;
  bool m_sync;
  CVblankWaiter m_vblankwaiter;
};

#endif
