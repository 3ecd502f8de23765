#include "handlers.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

std::atomic<bool> g_stop(false);
bool g_xerror = false;

namespace {

// One write of the whole line: the only output a signal handler may do.
void WriteLine(const char* line) {
  const ssize_t written = write(STDOUT_FILENO, line, strlen(line));
  static_cast<void>(written);
}

}  // namespace

void HandleSignal(int signum) {
  if (signum == SIGTERM) {
    WriteLine("caught SIGTERM\n");
    g_stop = true;
  } else if (signum == SIGINT) {
    WriteLine("caught SIGINT\n");
    g_stop = true;
  }
}

int HandleXError(Display*, XErrorEvent* event) {
  // Xlib calls this synchronously inside an X call, so the buffered stream is safe here.
  if (event->error_code == BadMatch) {
    std::cout << "caught BadMatch, resolution probably changed\n" << std::flush;
    g_xerror = true;
  } else {
    std::cout << "caught error " << static_cast<int>(event->error_code) << "\n" << std::flush;
    g_stop = true;
    g_xerror = true;
  }
  return 0;
}
