// A program run as a child process for the tests and the benchmarks (the MQTT broker, the soak):
// its standard output and error go to a log file, or its standard output to a pipe that the
// parent reads. The destructor kills (SIGKILL) and reaps a child that still runs.
#ifndef TIRAVANE_TESTS_CHILDPROCESS_H
#define TIRAVANE_TESTS_CHILDPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

class CChildProcess {
 public:
  // args[0] is the program's path; env: further "NAME=value" entries. logpath receives standard
  // error, and standard output too unless pipestdout is set.
  CChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& logpath, bool pipestdout = false);
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  bool Ok() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }
  // The read end of the standard-output pipe, -1 without one.
  int StdoutFd() const { return m_stdout; }
  void Signal(int signum);
  // Waits at most timeoutms for the child to end: its wait status, or -1 while it still runs.
  // Once it has ended, later calls give the same status.
  int Wait(int timeoutms);
  bool Running();

 private:
  pid_t m_pid = -1;
  int m_stdout = -1;
  int m_status = -1;  // wait status once reaped
};

#endif
