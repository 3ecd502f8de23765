// What the daemon tells a user about a config that loaded: the LEDs that no light or more than
// one light sets (warnings at start and in --check), and the summary that --check prints.
#ifndef TIRAVANED_CONFIG_CHECKREPORT_H
#define TIRAVANED_CONFIG_CHECKREPORT_H

#include <string>
#include <vector>

#include "config/config.h"

// One line per output and fault, such as "output wall: LEDs 60-99 are set by no light".
std::vector<std::string> CoverageWarnings(const SConfig& config);

// Per output its type, where it sends (targets: per output its target text, as its Target() says),
// its LED count, and how many lights and LEDs are set.
std::string ConfigSummary(const SConfig& config, const std::string& filename,
                          const std::vector<std::string>& targets);

#endif
