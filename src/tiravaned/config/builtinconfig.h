// The config the daemon runs without -c.
#ifndef TIRAVANED_CONFIG_BUILTINCONFIG_H
#define TIRAVANED_CONFIG_BUILTINCONFIG_H

#include <string>

// The built-in layout: 16 lights around the screen edges on a term output.
std::string DefaultConfigText();

#endif
