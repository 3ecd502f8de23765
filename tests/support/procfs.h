// What /proc tells the tests and benchmarks about a process (the daemon, the X server or the
// test itself): its open descriptors, the processor time it has used and its memory.
#ifndef TIRAVANE_TESTS_PROCFS_H
#define TIRAVANE_TESTS_PROCFS_H

#include <sys/types.h>

#include <string>
#include <vector>

// Open file descriptors of a process; -1 when they cannot be listed.
int OpenDescriptors(pid_t pid);
// User plus system time of a process, in clock ticks.
long CpuTicks(pid_t pid);
// Processor time of a process, all its threads (ended ones too), in seconds, as finely as the
// scheduler counts it (clock ticks are too coarse for the cost of one frame); 0 when it cannot
// be read.
double CpuSeconds(pid_t pid);
// One thread of a process: its name, the processor time it has used (seconds, as finely as the
// scheduler counts it) and the part of that spent in the kernel (seconds, in clock ticks).
struct SThreadCpu {
  pid_t tid = 0;
  std::string name;
  double seconds = 0;
  double system = 0;
};
// The threads of a process alive now, the process's first one first.
std::vector<SThreadCpu> ThreadCpu(pid_t pid);
// The resident memory of a process, now and at its peak, in KiB; -1 when unknown.
long ResidentKb(pid_t pid);
long PeakResidentKb(pid_t pid);

#endif
