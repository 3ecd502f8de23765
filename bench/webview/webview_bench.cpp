// What the web view costs the daemon: a real tiravaned with 100 lights on 300 LEDs and one client
// sending a changing frame (rgb 1) 60 times a second for a few seconds, without the view, with it
// and no page open, with 1 and 4 pages reading the live events, and with 16 readers that never
// read; and an idle daemon, without the view and with a page open. Prints the daemon's CPU (all its
// threads), resident memory and threads, and the client's median, 99th percentile and worst round
// trip. Then a wall of 10,000 LEDs (one light each) with the client at 60 frames a second: the
// daemon's CPU with the view off, with the view and no page, and with 16 pages reading the live
// events, in rounds taken in turn; the CPU of each of the daemon's threads (the event loop, the
// web server's and the event streams' waker, and the part of it spent in the kernel), means of the
// rounds; and the ratio of the medians of 16 pages and the view off. Asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "freeport.h"
#include "lineclient.h"
#include "procfs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLights = 100;
constexpr int kSeconds = 5;

std::string Config() {
  std::ostringstream c;
  c << "[daemon]\nsilence = 60\n[output out]\ntype = text\nfile = /dev/null\nleds = " << kLights * 3
    << "\n";
  for (int i = 0; i < kLights; i++)
    c << "[light l" << i << "]\noutput = out\nleds = " << i * 3 << "-" << i * 3 + 2
      << "\nhscan = " << i / double(kLights) << " " << (i + 1) / double(kLights)
      << "\nvscan = 0 1\n";
  return c.str();
}

std::string Status(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      size_t at = line.find_first_not_of(" \t", key.size() + 1);
      return line.substr(at);
    }
  return "?";
}

int OpenStream(int port, bool stalled) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  if (stalled) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const char request[] = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
  return fd;
}

// 10,000 LEDs, one light each, on a DDP output whose datagrams go to a loopback socket that
// nobody reads (the kernel drops them once it is full).
constexpr int kWallLights = 10000;

std::string WallConfig(int port) {
  return "[daemon]\nsilence = 60\n[output wall]\ntype = ddp\nhost = 127.0.0.1\nport = " +
         std::to_string(port) + "\nleds = " + std::to_string(kWallLights) +
         "\n[layout wall]\noutput = wall\nshape = grid\ncolumns = 100\nrows = 100\n";
}

// The CPU of a run, fractions of a core: the daemon's, and each of its threads' (the event loop
// first) with the part of it in the kernel.
struct SRunCpu {
  double cpu = 0;
  std::vector<SThreadCpu> threads;
};

// What each thread of pid used since before (ThreadCpu), over seconds, in fractions of a core.
std::vector<SThreadCpu> ThreadsSince(pid_t pid, const std::vector<SThreadCpu>& before,
                                     double seconds) {
  std::vector<SThreadCpu> threads = ThreadCpu(pid);
  for (SThreadCpu& thread : threads) {
    for (const SThreadCpu& old : before)
      if (old.tid == thread.tid) {
        thread.seconds -= old.seconds;
        thread.system -= old.system;
      }
    thread.seconds /= seconds;
    thread.system /= seconds;
  }
  return threads;
}

// frames: false for a daemon that only waits, with a page open when web.
SRunCpu Run(const char* name, bool web, int readers, int stalled, bool frames = true,
            bool wall = false) {
  std::vector<std::string> args = {"-w", web ? "127.0.0.1:0" : "off"};
  const int lights = wall ? kWallLights : kLights;
  int dropport = 0;
  const int drop = BindLoopback(SOCK_DGRAM, dropport);
  CDaemon daemon(wall ? WallConfig(dropport) : Config(), args);
  if (!daemon.Ok()) {
    std::printf("%s: the daemon did not start\n", name);
    close(drop);
    return {};
  }
  std::vector<int> streams;
  if (web) {
    int port = daemon.WebPort();
    for (int i = 0; i < readers + stalled; i++) streams.push_back(OpenStream(port, i >= readers));
  }
  std::atomic<bool> done{false};
  // The pages: read whatever comes.
  std::thread reader([&] {
    char buffer[65536];
    while (!done) {
      for (int i = 0; i < readers; i++)
        while (recv(streams[i], buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  CLineClient client(daemon.Port());
  client.Ask("hello 1");
  std::vector<double> trips;
  // Settled first: the pages have connected and the first frames went out.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double cpu0 = CpuSeconds(daemon.Pid());
  const std::vector<SThreadCpu> threads0 = ThreadCpu(daemon.Pid());
  auto start = Clock::now();
  if (!frames) std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  for (int i = 0; frames && Clock::now() - start < std::chrono::seconds(kSeconds); i++) {
    std::string line = "rgb 1";
    for (int l = 0; l < lights; l++) line += " " + std::to_string((i + l) % 256) + " 0 0";
    auto before = Clock::now();
    client.Ask(line);
    auto after = Clock::now();
    trips.push_back(std::chrono::duration<double, std::milli>(after - before).count());
    std::this_thread::sleep_until(before + std::chrono::microseconds(1000000 / 60));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const SRunCpu run = {(CpuSeconds(daemon.Pid()) - cpu0) / seconds,
                       ThreadsSince(daemon.Pid(), threads0, seconds)};
  const double cpu = run.cpu;
  std::string rss = Status(daemon.Pid(), "VmRSS"), threads = Status(daemon.Pid(), "Threads");
  done = true;
  reader.join();
  for (int fd : streams) close(fd);
  close(drop);
  if (trips.empty()) {
    std::printf("%-26s %6.2f %% %10s %7s\n", name, cpu * 100, rss.c_str(), threads.c_str());
    return run;
  }
  std::sort(trips.begin(), trips.end());
  std::printf("%-26s %6.2f %% %10s %7s %8.3f %8.3f %8.3f\n", name, cpu * 100, rss.c_str(),
              threads.c_str(), trips[trips.size() / 2], trips[trips.size() * 99 / 100],
              trips.back());
  std::fflush(stdout);
  return run;
}

// The mean CPU of each thread over runs of one kind (their threads alike, by position).
void PrintThreads(const char* name, const std::vector<SRunCpu>& runs) {
  std::printf("%-26s", name);
  for (size_t i = 0; i < runs[0].threads.size(); i++) {
    double cpu = 0, system = 0;
    for (const SRunCpu& run : runs) {
      if (i >= run.threads.size()) continue;
      cpu += run.threads[i].seconds / runs.size();
      system += run.threads[i].system / runs.size();
    }
    std::printf("  %s %.2f %% (kernel %.2f %%)", i == 0 ? "loop" : runs[0].threads[i].name.c_str(),
                cpu * 100, system * 100);
  }
  std::printf("\n");
}

double Median(std::vector<SRunCpu> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const SRunCpu& a, const SRunCpu& b) { return a.cpu < b.cpu; });
  return runs[runs.size() / 2].cpu;
}

}  // namespace

int main() {
  std::printf("%d lights on %d LEDs, one client at 60 frames a second for %d s\n", kLights,
              kLights * 3, kSeconds);
  std::printf("%-26s %8s %10s %7s %8s %8s %8s\n", "", "CPU", "memory", "threads", "median", "p99",
              "worst");
  Run("idle, no web view", false, 0, 0, false);
  Run("idle, web view, 1 page", true, 1, 0, false);
  Run("no web view", false, 0, 0);
  Run("web view, no page", true, 0, 0);
  Run("web view, 1 page", true, 1, 0);
  Run("web view, 4 pages", true, 4, 0);
  Run("web view, 16 stalled", true, 0, 16);
  std::printf("(round trips of rgb 1 in milliseconds)\n");

  std::printf("\n%d lights on %d LEDs, one client at 60 frames a second\n", kWallLights,
              kWallLights);
  std::vector<SRunCpu> off, nopage, pages;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; round++) {
    off.push_back(Run("wall, no web view", false, 0, 0, true, true));
    nopage.push_back(Run("wall, web view, no page", true, 0, 0, true, true));
    pages.push_back(Run("wall, 16 pages", true, 16, 0, true, true));
  }
  Run("wall, 1 page", true, 1, 0, true, true);
  std::printf("(threads' CPU, means of %d)\n", kRounds);
  PrintThreads("wall, no web view", off);
  PrintThreads("wall, web view, no page", nopage);
  PrintThreads("wall, 16 pages", pages);
  std::printf("wall: 16 pages / no web view: %.2f (CPU, medians of %d)\n",
              Median(pages) / Median(off), kRounds);
  return 0;
}
