// COlaModule: the module that holds the link to olad (olalink.h), tiravaned-ola.so in
// ../lib/tiravane beside the daemon's binary, in the build tree as where it is installed. It is
// loaded once, when the first ola output is made, and stays to the end of the process.
#ifndef TIRAVANED_OUTPUTS_OLAMODULE_H
#define TIRAVANED_OUTPUTS_OLAMODULE_H

#include <cstdint>
#include <memory>
#include <string>

#include "outputs/olalink.h"

class COlaModule {
 public:
  // The module, loaded at the first call that can; null with error (the loader's reason) when it
  // cannot be.
  static const COlaModule* Get(std::string& error);

  // A link to olad, as TiravanedOlaLink makes it.
  std::unique_ptr<COlaLink> MakeLink(uint32_t ipv4, int port, unsigned first) const;

  ~COlaModule();
  COlaModule(const COlaModule&) = delete;
  COlaModule& operator=(const COlaModule&) = delete;

 private:
  COlaModule(void* handle, decltype(&TiravanedOlaLink) entry) : m_handle(handle), m_entry(entry) {}

  void* m_handle;  // dlopen's
  decltype(&TiravanedOlaLink) m_entry;
};

#endif
