// fork() for the processes a test starts: the child dies (SIGKILL from the kernel) when the test
// ends, however it ends, so that a test killed by ctest's time-out leaves no broker, olad, daemon
// or X server behind. In the child, a test that died between the fork and the request is caught
// by asking who the parent is now.
//
// The signal follows the thread that forked, not the process: fork from a thread that outlives
// the child (the test's own). It survives exec, but not a change of user (COlad's setpriv keeps
// it).
#ifndef TIRAVANE_TESTS_FORKCHILD_H
#define TIRAVANE_TESTS_FORKCHILD_H

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// As fork(): 0 in the child, the child's pid or -1 in the parent.
inline pid_t ForkChild() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0 && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) _exit(126);
  return pid;
}

#endif
