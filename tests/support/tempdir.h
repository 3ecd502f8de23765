// CTempDir: a fresh folder from mkdtemp for one test, removed with what is in it when the test
// ends, however it ends.
#ifndef TIRAVANE_TESTS_TEMPDIR_H
#define TIRAVANE_TESTS_TEMPDIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class CTempDir {
 public:
  CTempDir() {
    char pattern[] = "/tmp/tiravane-test-XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  ~CTempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  // Empty when mkdtemp failed.
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

#endif
