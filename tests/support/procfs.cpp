#include "procfs.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int OpenDescriptors(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') count++;
  closedir(dir);
  return count - (pid == getpid() ? 1 : 0);  // the directory's own descriptor
}

namespace {

// The user and system time of a stat file (a process's or a thread's), in clock ticks.
void StatTicks(const std::string& path, long& utime, long& stime) {
  std::ifstream in(path);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  utime = stime = 0;
  if (stat.rfind(')') == std::string::npos) return;
  // Fields after the command name, which is in parentheses: state is the third field, utime the
  // 14th and stime the 15th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
}

}  // namespace

long CpuTicks(pid_t pid) {
  long utime, stime;
  StatTicks("/proc/" + std::to_string(pid) + "/stat", utime, stime);
  return utime + stime;
}

std::vector<SThreadCpu> ThreadCpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  std::vector<SThreadCpu> threads;
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    SThreadCpu thread;
    thread.tid = std::atoi(entry->d_name);
    const std::string task = tasks + entry->d_name;
    std::getline(std::ifstream(task + "/comm"), thread.name);
    // The first field of schedstat is the time run, in nanoseconds.
    long long ns = 0;
    std::ifstream(task + "/schedstat") >> ns;
    thread.seconds = ns / 1e9;
    long utime, stime;
    StatTicks(task + "/stat", utime, stime);
    thread.system = double(stime) / sysconf(_SC_CLK_TCK);
    threads.push_back(thread);
  }
  closedir(dir);
  std::sort(threads.begin(), threads.end(), [pid](const SThreadCpu& a, const SThreadCpu& b) {
    return (a.tid == pid) != (b.tid == pid) ? a.tid == pid : a.tid < b.tid;
  });
  return threads;
}

double CpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec time;
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &time) != 0) return 0;
  return time.tv_sec + time.tv_nsec / 1e9;
}

namespace {

// A "Name:   N kB" line of /proc/PID/status.
long StatusKb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + ":") == 0)
      return std::atol(line.c_str() + name.size() + 1);
  return -1;
}

}  // namespace

long ResidentKb(pid_t pid) { return StatusKb(pid, "VmRSS"); }

long PeakResidentKb(pid_t pid) { return StatusKb(pid, "VmHWM"); }
