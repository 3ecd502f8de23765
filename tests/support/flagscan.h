// Shared by the flag tests: a scan of a word list.
#ifndef TIRAVANE_TESTS_FLAGSCAN_H
#define TIRAVANE_TESTS_FLAGSCAN_H

#include <unistd.h>

#include <string>
#include <vector>

#include "binding/flagmanager.h"

// Scans args (the program name is put in front); the thrown text, or empty.
inline std::string Scan(CFlagManager& flags, std::vector<std::string> args) {
  args.insert(args.begin(), "tiravane-X11");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  optind = 0;  // glibc: start a fresh scan
  try {
    flags.ParseCommandLine(static_cast<int>(args.size()), argv.data());
  } catch (const std::string& error) {
    return error.empty() ? "(empty message)" : error;
  }
  return "";
}

#endif
