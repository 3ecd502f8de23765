// COlaModule: the module that holds the link to olad (olalink.h), tiravaned-ola.so
// (CDaemonModule). It is loaded once, when the first ola output is made, and stays to the end of
// the process.
#ifndef TIRAVANED_OUTPUTS_OLAMODULE_H
#define TIRAVANED_OUTPUTS_OLAMODULE_H

#include <cstdint>
#include <memory>
#include <string>

#include "daemonmodule.h"
#include "outputs/olalink.h"

class COlaModule {
 public:
  // The module, loaded at the first call that can; null with error (the loader's reason) when it
  // cannot be.
  static const COlaModule* Get(std::string& error);

  // A link to olad, as TiravanedOlaLink makes it.
  std::unique_ptr<COlaLink> MakeLink(uint32_t ipv4, int port, unsigned first) const;

  COlaModule(const COlaModule&) = delete;
  COlaModule& operator=(const COlaModule&) = delete;

 private:
  explicit COlaModule(std::unique_ptr<CDaemonModule> module)
      : m_module(std::move(module)),
        m_entry(reinterpret_cast<decltype(&TiravanedOlaLink)>(m_module->Entry())) {}

  std::unique_ptr<CDaemonModule> m_module;
  decltype(&TiravanedOlaLink) m_entry;
};

#endif
