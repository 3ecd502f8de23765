// Vertical-blank frame pacing through GLX_SGI_video_sync on a hidden window of its own display.
#ifndef TIRAVANE_VBLANKWAITER_H
#define TIRAVANE_VBLANKWAITER_H

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

// The decimal text of a signed integer.
std::string ToString(int number);

class CVblankWaiter {
 public:
  CVblankWaiter();
  ~CVblankWaiter();
  CVblankWaiter(const CVblankWaiter&) = delete;
  CVblankWaiter& operator=(const CVblankWaiter&) = delete;

  // Opens the display, makes a direct context current and reads the counter; false with
  // GetError() set on failure. Whatever an earlier set-up left is freed first.
  bool Setup();
  // Waits until n vertical blanks (0 counts as 1) after the previous target; false with
  // GetError() set. Only called after a successful Setup, or a Wait that returned true.
  bool Wait(uint32_t n);
  // Frees whatever the waiter holds; safe in any state and more than once.
  void Close();

  const std::string& GetError() const { return m_error; }

 private:
  // The GLX_SGI_video_sync entry points, resolved at run time; 0 on success.
  typedef int (*WaitVideoSyncProc)(int divisor, int remainder, unsigned int* count);
  typedef int (*GetVideoSyncProc)(unsigned int* count);

  WaitVideoSyncProc m_waitvideosync;
  GetVideoSyncProc m_getvideosync;
  std::string m_error;
  Display* m_display;
  XVisualInfo* m_visualinfo;
  Window m_window;
  GLXContext m_context;
  uint32_t m_lastcount;    // counter at the last wait that saw progress, or at setup
  uint32_t m_targetcount;  // counter value the schedule aims at
  bool m_rebound;          // a stall was answered by re-binding and no progress seen since
};

#endif
