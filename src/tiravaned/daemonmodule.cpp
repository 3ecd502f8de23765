#include "daemonmodule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

std::unique_ptr<CDaemonModule> CDaemonModule::Load(const std::string& file, const char* entry,
                                                   std::string& error) {
  // Beside the binary that runs, not where the loader's search path points: the module must be
  // the one built with the daemon.
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) {
    error = "cannot find the daemon's own binary";
    return nullptr;
  }
  std::string path(self, size_t(n));
  path = path.substr(0, path.rfind('/') + 1) + TIRAVANED_MODULE_DIR "/" + file;
  // NODELETE: the libraries' own teardown (libola's and the protocol buffers', OpenSSL's) runs at
  // the exit of the process, as for a library linked in, not in the middle of it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    error = dlerror();
    return nullptr;
  }
  void* symbol = dlsym(handle, entry);
  if (symbol == nullptr) {
    error = path + " has no entry point " + entry;
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<CDaemonModule>(new CDaemonModule(handle, symbol));
}

CDaemonModule::~CDaemonModule() { dlclose(m_handle); }
