// The built tiravaned with one text output on its standard output, read here through a pipe so
// that each frame line is timestamped the moment it arrives (steady clock, microseconds). The
// lights are those of CDaemon::TextConfig: n columns of the screen, light i on LED i. Its folder
// (config, stderr.log) is a fresh mkdtemp one, removed in the destructor.
#ifndef TIRAVANE_TESTS_TEXTDAEMON_H
#define TIRAVANE_TESTS_TEXTDAEMON_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "childprocess.h"

class CTextDaemon {
 public:
  CTextDaemon(const std::string& daemonpath, int nrlights, const std::string& daemonkeys = "");
  ~CTextDaemon();
  CTextDaemon(const CTextDaemon&) = delete;
  CTextDaemon& operator=(const CTextDaemon&) = delete;

  bool Ok() const { return m_port > 0; }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_process ? m_process->Pid() : -1; }
  const std::string& Dir() const { return m_dir; }
  std::string Stderr() const;

  // The next output line without its "out " prefix and newline, and when it arrived; false when
  // none came within timeoutms.
  bool NextLine(std::string* line, int64_t* arrivalus, int timeoutms);

  static int64_t NowUs();

 private:
  std::string m_dir;
  std::unique_ptr<CChildProcess> m_process;
  int m_port = 0;
  std::string m_buffer;
  int64_t m_bufferus = 0;  // arrival of the newest bytes in m_buffer
};

#endif
