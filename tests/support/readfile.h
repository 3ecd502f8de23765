// The whole content of a file, bytes as they are; empty when it cannot be read.
#ifndef TIRAVANE_TESTS_READFILE_H
#define TIRAVANE_TESTS_READFILE_H

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#endif
