// A private Xvfb for one test: started on a free display (-displayfd) with -noreset, so that the
// root window keeps its picture when the last client leaves; killed in the destructor.
#ifndef TIRAVANE_TESTS_XVFB_H
#define TIRAVANE_TESTS_XVFB_H

#include <sys/types.h>

#include <string>
#include <vector>

class CXvfb {
 public:
  // extra: further Xvfb arguments, such as "-extension", "MIT-SHM".
  CXvfb(int width, int height, int depth = 24, const std::vector<std::string>& extra = {});
  ~CXvfb();
  CXvfb(const CXvfb&) = delete;
  CXvfb& operator=(const CXvfb&) = delete;

  bool Ok() const { return !m_name.empty(); }
  // ":N", for XOpenDisplay or DISPLAY.
  const std::string& Name() const { return m_name; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

#endif
