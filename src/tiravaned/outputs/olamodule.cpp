/*
 * Loads the link's module on first use and makes links through its entry point.
 */
#include "outputs/olamodule.h"

const COlaModule* COlaModule::Get(std::string& error) {
  static std::unique_ptr<COlaModule> module;
  // A failed load leaves the pointer null, so the next call tries again.
  if (module) return module.get();
  std::unique_ptr<CDaemonModule> loaded =
      CDaemonModule::Load("tiravaned-ola.so", "TiravanedOlaLink", error);
  if (loaded) module.reset(new COlaModule(std::move(loaded)));
  return module.get();
}

std::unique_ptr<COlaLink> COlaModule::MakeLink(uint32_t ipv4, int port, unsigned first) const {
  return std::unique_ptr<COlaLink>(m_entry(ipv4, port, first));
}
