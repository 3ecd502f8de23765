// Stand-ins for the X and GLX calls of the vertical-blank waiter, linked instead of libX11 and
// libGL: one display, window and context at a time, a vertical-blank counter that the test moves,
// and switches that make single calls fail. It keeps count of what is alive and notes misuse
// (freeing what is not held, calls on a closed display) in g_fakeglx.faults.
#ifndef TIRAVANE_TESTS_FAKE_GLX_H
#define TIRAVANE_TESTS_FAKE_GLX_H

#include <GL/glx.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct SFakeGlx {
  // Switches.
  bool nodisplay = false;
  bool noglx = false;
  const char* extensions = "GLX_ARB_get_proc_address GLX_SGI_swap_control GLX_SGI_video_sync";
  bool novisual = false;
  bool nocontext = false;
  std::deque<Bool> makecurrentresults;  // results of the next glXMakeCurrent calls; then True
  bool nowaitentry = false;
  bool nogetentry = false;
  std::deque<int> waitresults;  // results of the next glXWaitVideoSyncSGI calls; then 0
  std::deque<int> getresults;   // results of the next glXGetVideoSyncSGI calls; then 0

  // The vertical-blank counter; a wait moves it on to the value asked for.
  uint32_t counter = 0;

  // What happened.
  int displays = 0;  // open connections
  int visuals = 0;   // XVisualInfo not yet freed
  int windows = 0;
  int contexts = 0;
  int opens = 0;  // XOpenDisplay calls that succeeded
  int makecurrents = 0;
  Window currentdrawable = None;
  GLXContext currentcontext = nullptr;
  std::vector<int> visualattributes;  // the list given to glXChooseVisual, up to None
  unsigned int windowwidth = 0;
  unsigned int windowheight = 0;
  int windowdepth = 0;
  unsigned long windowmask = 0;
  long windoweventmask = 0;
  bool directcontext = false;
  std::vector<std::string> resolved;       // names given to glXGetProcAddress
  std::vector<std::pair<int, int>> waits;  // divisor and remainder of each wait
  std::vector<std::string> faults;
};

extern SFakeGlx g_fakeglx;

#endif
