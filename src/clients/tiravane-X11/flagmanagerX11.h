// CFlagManagerX11: the X11 client's settings: the shared flags of CFlagManager plus -i (frame
// interval or vertical-blank count), -u (grid size), -x (XGetImage method) and -d (debug preview,
// optionally -dDISPLAY), with sync mode on by default.
#ifndef TIRAVANE_FLAGMANAGERX11_H
#define TIRAVANE_FLAGMANAGERX11_H

#include <string>

#include "binding/flagmanager.h"

class CFlagManagerX11 : public CFlagManager {
 public:
  CFlagManagerX11();

  void PrintUsage() override;
  void ParseExtraFlag(int& argc, char**& argv, int& c, char*& optarg) override;

  // Seconds between frames when positive; minus the number of vertical blanks when negative.
  double m_interval;
  int m_pixels;  // grid size N; -1 until -u, then main fills in the method's default
  int m_method;  // 1: XRender, 0: XGetImage
  bool m_debug;
  const char* m_debugdisplay;  // null: the default display; else m_debugdisplaybuf's text
  std::string m_debugdisplaybuf;
};

// Every setting of the run; filled once by main, read-only afterwards.
extern CFlagManagerX11 g_flagmanager;

#endif
