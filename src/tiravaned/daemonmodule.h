// CDaemonModule: a module of the daemon's, tiravaned-NAME.so in ../lib/tiravane beside the
// daemon's binary, in the build tree as where it is installed. A part that needs a library heavy
// to map and bind at every start (libola, libmosquitto) lives in one, so that only the daemons
// that use the part pay for it; whoever makes the part loads the module the first time and keeps
// it to the end of the process.
#ifndef TIRAVANED_DAEMONMODULE_H
#define TIRAVANED_DAEMONMODULE_H

#include <memory>
#include <string>

class CDaemonModule {
 public:
  // file: the module's, as "tiravaned-ola.so"; entry: the name of its entry point. Null with
  // error (the loader's reason) when either cannot be found.
  static std::unique_ptr<CDaemonModule> Load(const std::string& file, const char* entry,
                                             std::string& error);

  void* Entry() const { return m_entry; }

  ~CDaemonModule();
  CDaemonModule(const CDaemonModule&) = delete;
  CDaemonModule& operator=(const CDaemonModule&) = delete;

 private:
  CDaemonModule(void* handle, void* entry) : m_handle(handle), m_entry(entry) {}

  void* m_handle;  // dlopen's
  void* m_entry;
};

#endif
