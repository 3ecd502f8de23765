// tiravane-X11: samples the X root window on an N x N grid every frame and hands the samples to
// the light-client library, which sends them to tiravaned. main loads the library, scans the
// flags into g_flagmanager, handles -h, -l and -f, installs the handlers and hands over to
// RunConnectionLoop (connectionloop.cpp); the grabbers (grabber-*.cpp) do the sampling.
#include <X11/Xlib.h>
#include <signal.h>

#include <string>

#include "binding/lightlibrary.h"
#include "binding/lightoptions.h"
#include "connectionloop.h"
#include "flagmanagerX11.h"
#include "handlers.h"
#include "startup.h"

CFlagManagerX11 g_flagmanager;

int main(int argc, char* argv[]) {
  // Loaded before the flags are looked at: even -h needs the library.
  if (const char* error = LoadLightLibrary(nullptr)) {
    PrintError(error);
    return 1;
  }

  try {
    g_flagmanager.ParseCommandLine(argc, argv);
  } catch (const std::string& error) {
    PrintError(error);
    g_flagmanager.PrintUsage();
    return 1;
  }

  if (g_flagmanager.m_usagerequested) {
    g_flagmanager.PrintUsage();
    return 1;
  }
  if (g_flagmanager.m_listrequested) {
    ListLightOptions();
    return 1;
  }

  // Before the fork, so that its line still reaches the terminal.
  AddDefaultGamma(g_flagmanager);
  if (g_flagmanager.m_fork) Daemonize();

  if (g_flagmanager.m_pixels == -1) g_flagmanager.m_pixels = g_flagmanager.m_method != 0 ? 64 : 16;

  // glibc's signal() keeps the handler installed and restarts interrupted system calls; sleeps
  // still end early when a signal arrives.
  signal(SIGTERM, HandleSignal);
  signal(SIGINT, HandleSignal);
  XSetErrorHandler(HandleXError);

  return RunConnectionLoop();
}
