#include "outputs/olamodule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

const COlaModule* COlaModule::Get(std::string& error) {
  static std::unique_ptr<COlaModule> module;
  if (module) return module.get();
  // Beside the binary that runs, not where the loader's search path points: the module must be
  // the one built with the daemon.
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) {
    error = "cannot find the daemon's own binary";
    return nullptr;
  }
  std::string path(self, size_t(n));
  path = path.substr(0, path.rfind('/') + 1) + TIRAVANED_MODULE_DIR "/tiravaned-ola.so";
  // NODELETE: libola's and the protocol buffers' own teardown runs at the exit of the process,
  // as for a library linked in, not in the middle of it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    error = dlerror();
    return nullptr;
  }
  void* entry = dlsym(handle, "TiravanedOlaLink");
  if (entry == nullptr) {
    error = path + " has no entry point TiravanedOlaLink";
    dlclose(handle);
    return nullptr;
  }
  module.reset(new COlaModule(handle, reinterpret_cast<decltype(&TiravanedOlaLink)>(entry)));
  return module.get();
}

std::unique_ptr<COlaLink> COlaModule::MakeLink(uint32_t ipv4, int port, unsigned first) const {
  return std::unique_ptr<COlaLink>(m_entry(ipv4, port, first));
}

COlaModule::~COlaModule() { dlclose(m_handle); }
