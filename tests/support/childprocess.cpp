/*
 * Starts a program with fork and execv and follows it with waitpid. m_status stays -1 until the
 * child is reaped and then keeps its wait status. Signal and the destructor ask Running(), and so
 * Wait(0), first, so that no signal goes to a reaped pid, which the system may have given to
 * another process.
 */
#include "childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "forkchild.h"

CChildProcess::CChildProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& logpath,
                             bool pipestdout) {
  const int log = open(logpath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) return;
  int pipefds[2] = {-1, -1};
  if (pipestdout && pipe2(pipefds, O_CLOEXEC) != 0) {
    close(log);
    return;
  }
  std::vector<std::string> argcopy = args, envcopy = env;
  m_pid = ForkChild();
  if (m_pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(pipestdout ? pipefds[1] : log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    for (std::string& entry : envcopy) putenv(entry.data());
    std::vector<char*> argv;
    for (std::string& arg : argcopy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers copied from the parent.
    _exit(127);
  }
  close(log);
  if (pipestdout) {
    // While the parent held the write end, its reads would never see end of file.
    close(pipefds[1]);
    m_stdout = pipefds[0];
    if (m_pid < 0) {
      close(m_stdout);
      m_stdout = -1;
    }
  }
}

CChildProcess::~CChildProcess() {
  if (Running()) {
    kill(m_pid, SIGKILL);
    Wait(10000);
  }
  if (m_stdout != -1) close(m_stdout);
}

void CChildProcess::Signal(int signum) {
  if (Running()) kill(m_pid, signum);
}

int CChildProcess::Wait(int timeoutms) {
  if (m_pid <= 0 || m_status != -1) return m_status;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  while (true) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_status = status;
      return m_status;
    }
    // Checked after waitpid, so a timeout of 0 still looks once, as Running() needs.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool CChildProcess::Running() { return m_pid > 0 && Wait(0) == -1; }
