// The light-client library's options, given with -o as [light:]option=value: the default gamma,
// applying them after each connection, and listing the library's descriptions for -l.
#ifndef TIRAVANE_BINDING_LIGHTOPTIONS_H
#define TIRAVANE_BINDING_LIGHTOPTIONS_H

#include "binding/flagmanager.h"

// Appends gamma=2.2 (and says so on standard output) unless an option already sets gamma.
void AddDefaultGamma(CFlagManager& settings);
// Hands every option to the library on a connected handle; throws a std::string message at the
// first bad or refused one.
void ApplyLightOptions(const CFlagManager& settings, void* handle);
// Writes one line per option description of the library, on a handle that is never connected.
void ListLightOptions();

#endif
