#include "startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

void PrintError(const std::string& text) {
  std::cerr << "ERROR: ";
  std::cerr.write(text.data(), text.size());
  std::cerr << "\n";
}

void Daemonize() {
  // Nothing buffered may be written twice, once by each process.
  std::cout << std::flush;

  const pid_t pid = fork();
  if (pid == -1)
    fprintf(stderr, "fork(): %s", strerror(errno));
  else if (pid > 0)
    exit(0);

  if (setsid() == -1) fprintf(stderr, "setsid(): %s", strerror(errno));

  // A stream whose reopening fails stays closed, which discards its output just the same.
  FILE* out = freopen("/dev/null", "w", stdout);
  FILE* err = freopen("/dev/null", "w", stderr);
  static_cast<void>(out);
  static_cast<void>(err);
}
