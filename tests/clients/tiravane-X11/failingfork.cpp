// A stand-in for fork and setsid, preloaded into the client by the tests of -f. Each call fails
// with the error number in its variable (STANDIN_FORK_ERRNO, STANDIN_SETSID_ERRNO) when that is
// set, and is passed on to the C library otherwise.
// <unistd.h> is left out on purpose: its declarations carry exception specifications that these
// definitions would have to repeat.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

namespace {

int ErrorNumber(const char* variable) {
  const char* value = getenv(variable);
  return value != nullptr ? atoi(value) : 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" pid_t fork() {
  if (const int error = ErrorNumber("STANDIN_FORK_ERRNO")) {
    errno = error;
    return -1;
  }
  static const auto real = Next<pid_t (*)()>("fork");
  return real();
}

extern "C" pid_t setsid() {
  if (const int error = ErrorNumber("STANDIN_SETSID_ERRNO")) {
    errno = error;
    return -1;
  }
  static const auto real = Next<pid_t (*)()>("setsid");
  return real();
}
