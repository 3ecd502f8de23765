/*
 * Starts an X server as a child process and learns its display name through a pipe: the child
 * inherits the write end, whose number follows -displayfd, and the parent reads digits up to the
 * newline. If no digit arrives, the name stays empty and Ok is false.
 */
#include "xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "forkchild.h"

CXvfb::CXvfb(int width, int height, int depth, const std::vector<std::string>& extra) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::vector<std::string> args = {
      "Xvfb",
      "-displayfd",
      std::to_string(fds[1]),
      "-noreset",
      "-nolisten",
      "tcp",
      "-screen",
      "0",
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)};
  args.insert(args.end(), extra.begin(), extra.end());
  m_pid = ForkChild();
  if (m_pid == 0) {
    close(fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's copy closed, a child that dies early gives end of file at once instead of a
  // ten-second wait.
  close(fds[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  char c;
  while (m_pid > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) m_name = ":" + number;
}

CXvfb::~CXvfb() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}
