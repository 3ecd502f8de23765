// The daemon under load: 14 well-behaved clients through libtiravane, each sending 60 frames a
// second with sync, priorities 10, 20, ... 140; one client sending garbage over a raw socket;
// one connecting, sending a frame at priority 200 and leaving, in a loop. All against the built
// daemon with 8 lights, its text output read through a pipe. Prints whether the lowest number
// kept the lights (ping's outputused and the colours in the output), the output rate, the
// daemon's CPU, and the latency from a send to its line in the output; asserts nothing.
//
//   load_bench [--full | --seconds N]     (default 5 s; --full: 30 s)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "procfs.h"
#include "textdaemon.h"
#include "tiravane.h"

namespace {

const int kGoodClients = 14;
const int kFps = 60;
const int kLights = 8;
const int kSequences = 1 << 16;  // colour red + 256 * green of a frame
const int kChurnPriority = 200;

// g_run: the clients start sending; g_measure: their figures count; g_done: they stop.
std::atomic<bool> g_run(false), g_measure(false), g_done(false);

struct SGoodStats {
  long frames = 0, failed = 0, used = 0, reconnects = 0;
};

// Send times of the shown client's frames, by sequence.
std::vector<std::atomic<int64_t>> g_sendus(kSequences);

void GoodClient(int index, int port, SGoodStats* stats) {
  void* handle = tiravane_init();
  auto connect = [&] {
    return tiravane_connect(handle, "127.0.0.1", port, 5000000) &&
           tiravane_setpriority(handle, 10 + 10 * index);
  };
  bool connected = connect();
  tiravane_setscanrange(handle, 1, 1);
  while (!g_run) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int64_t start = CTextDaemon::NowUs();
  for (long seq = 0; !g_done; seq++) {
    const int64_t due = start + seq * 1000000 / kFps;
    const int64_t wait = due - CTextDaemon::NowUs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    if (!connected) {
      if (g_measure) stats->reconnects++;
      connected = connect();
      if (!connected) continue;
    }
    // Red and green carry the sequence, blue the client.
    int rgb[3] = {static_cast<int>(seq & 255), static_cast<int>(seq >> 8 & 255), index};
    tiravane_addpixel(handle, rgb);
    if (index == 0) g_sendus[seq % kSequences] = CTextDaemon::NowUs();
    int used = 0;
    const bool counted = g_measure;
    const bool sent = tiravane_sendrgb(handle, 1, &used);
    if (counted) {
      stats->frames++;
      stats->failed += !sent;
      stats->used += sent && used;
    }
    connected = sent;
  }
  tiravane_destroy(handle);
}

int RawConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  return fd;
}

// Random bytes and broken requests, reading and dropping the replies; connects again whenever
// the daemon closes the connection.
void GarbageClient(int port, long* connections, long* bytes) {
  std::mt19937 random(1);
  const char* const broken[] = {"hello 1\n",   "rgb 1 999 0\n", "priority -1\n", "lights extra\n",
                                "rgb 0 1 2\n", "\n\n\n",        "ping ping\n",   "hello 99\n"};
  int fd = -1;
  while (!g_done) {
    if (fd == -1) {
      fd = RawConnect(port);
      (*connections)++;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string chunk;
    if (random() % 50 == 0) {
      chunk.assign(70000, 'x');  // a line too long
    } else {
      for (int i = 0; i < 20; i++) {
        if (random() % 2)
          chunk += broken[random() % 8];
        else
          chunk += static_cast<char>(random() % 256);
      }
    }
    const ssize_t sent = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (sent > 0) *bytes += sent;
    char reply[65536];
    const ssize_t got = recv(fd, reply, sizeof(reply), MSG_DONTWAIT);
    if (got == 0 || (sent < 0 && errno != EAGAIN) || (got < 0 && errno != EAGAIN)) {
      close(fd);
      fd = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fd != -1) close(fd);
}

// Connects, sends one frame at the worst priority, leaves; again and again.
void ChurnClient(int port, long* cycles) {
  while (!g_done) {
    void* handle = tiravane_init();
    if (tiravane_connect(handle, "127.0.0.1", port, 5000000) &&
        tiravane_setpriority(handle, kChurnPriority)) {
      tiravane_setscanrange(handle, 1, 1);
      int rgb[3] = {0, 0, kChurnPriority};
      tiravane_addpixel(handle, rgb);
      tiravane_sendrgb(handle, 1, nullptr);
      (*cycles)++;
    }
    tiravane_destroy(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A line of /proc/PID/status, such as "VmRSS", without its name.
std::string StatusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      const size_t start = line.find_first_not_of(" \t", name.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  return "";
}

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char* argv[]) {
  int seconds = 5;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--full") == 0) seconds = 30;
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atoi(argv[++i]);
  }
  CTextDaemon daemon(TIRAVANED_PATH, kLights);
  if (!daemon.Ok()) {
    std::fprintf(stderr, "the daemon did not start:\n%s", daemon.Stderr().c_str());
    return 1;
  }
  std::vector<SGoodStats> stats(kGoodClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kGoodClients; i++)
    threads.emplace_back(GoodClient, i, daemon.Port(), &stats[i]);
  long garbageconnections = 0, garbagebytes = 0, churncycles = 0;
  threads.emplace_back(GarbageClient, daemon.Port(), &garbageconnections, &garbagebytes);
  threads.emplace_back(ChurnClient, daemon.Port(), &churncycles);

  // Let every client connect, then run; the first half second settles who is shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  g_run = true;
  std::string line;
  int64_t arrival = 0;
  const int64_t settle = CTextDaemon::NowUs() + 500000;
  while (CTextDaemon::NowUs() < settle) daemon.NextLine(&line, &arrival, 100);

  g_measure = true;
  const long ticks0 = CpuTicks(daemon.Pid());
  const std::string rss0 = StatusField(daemon.Pid(), "VmRSS");
  const int fds0 = OpenDescriptors(daemon.Pid());
  const int64_t start = CTextDaemon::NowUs(), end = start + seconds * 1000000LL;
  long lines = 0, frames = 0, foreign = 0;
  std::vector<bool> seen(kSequences, false);
  std::vector<double> latencyms;
  while (CTextDaemon::NowUs() < end) {
    if (!daemon.NextLine(&line, &arrival, 100)) continue;
    lines++;
    int r = 0, g = 0, b = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d", &r, &g, &b) != 3) continue;
    if (b != 0) {
      foreign++;
      continue;
    }
    const int seq = r + 256 * g;
    if (seen[seq]) continue;
    seen[seq] = true;
    frames++;
    const int64_t sent = g_sendus[seq];
    if (sent > 0 && arrival >= sent) latencyms.push_back((arrival - sent) / 1000.0);
  }
  const int64_t elapsed = CTextDaemon::NowUs() - start;
  const long ticks = CpuTicks(daemon.Pid()) - ticks0;
  const std::string rss1 = StatusField(daemon.Pid(), "VmRSS");
  const int fds1 = OpenDescriptors(daemon.Pid());
  g_measure = false;
  g_done = true;
  // The output pipe must keep draining while the clients finish their last frames.
  std::thread drain([&] {
    while (daemon.NextLine(&line, &arrival, 200)) {
    }
  });
  for (std::thread& t : threads) t.join();
  drain.join();

  const double secs = elapsed / 1e6;
  std::printf(
      "daemon under load for %.1f s: %d clients at %d frames/s with sync, 8 lights, one "
      "sending garbage, one connecting and leaving\n",
      secs, kGoodClients + 2, kFps);
  std::printf(
      "daemon CPU: %.1f %% of one core; resident memory %s at the start, %s at the end; "
      "%d descriptors at the start, %d at the end\n",
      100.0 * ticks / sysconf(_SC_CLK_TCK) / secs, rss0.c_str(), rss1.c_str(), fds0, fds1);
  std::printf("output: %.1f lines/s, %.1f new frames/s of the shown client (sent at %d/s)\n",
              lines / secs, frames / secs, kFps);
  std::printf("lines showing another client than priority 10: %ld\n", foreign);
  std::printf(
      "latency send to output line: median %.2f ms, p99 %.2f ms, worst %.2f ms (%zu "
      "frames)\n",
      Percentile(latencyms, 0.5), Percentile(latencyms, 0.99), Percentile(latencyms, 1.0),
      latencyms.size());
  std::printf("%-8s %-8s %8s %8s %8s %11s %10s\n", "client", "priority", "frames", "per s",
              "failed", "reconnects", "shown %");
  for (int i = 0; i < kGoodClients; i++) {
    const SGoodStats& s = stats[i];
    std::printf("%-8d %-8d %8ld %8.1f %8ld %11ld %10.1f\n", i, 10 + 10 * i, s.frames,
                s.frames / secs, s.failed, s.reconnects,
                s.frames ? 100.0 * s.used / s.frames : 0.0);
  }
  std::printf("garbage client: %ld connections, %ld bytes; churn client: %ld visits\n",
              garbageconnections, garbagebytes, churncycles);
  return 0;
}
