// Fairness of the daemon: a good client's frame round trip (rgb 1 sent, "ok" read back) alone,
// then beside 16 client processes that send valid rgb 0 frames as fast as the daemon takes them.
// Prints both medians and the target (beside the flooders at most 4 times alone plus 2 ms), and how
// long a stop takes while they flood; asserts nothing.
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "lineclient.h"
#include "measure.h"

namespace {

constexpr int kLights = 100;
constexpr int kFlooders = 16;

std::string RgbLine(int sync, int seed) {
  std::string line = "rgb " + std::to_string(sync);
  for (int i = 0; i < kLights * 3; i++) line += " " + std::to_string((i * 7 + seed) % 256);
  return line + "\n";
}

std::string Config() {
  std::ostringstream c;
  c << "[output out]\ntype = text\nfile = /dev/null\nleds = " << kLights << "\n";
  for (int i = 0; i < kLights; i++)
    c << "[light l" << i << "]\noutput = out\nleds = " << i << "\nhscan = " << i / double(kLights)
      << " " << (i + 1) / double(kLights) << "\nvscan = 0 1\n";
  return c.str();
}

// Round trips of rgb 1 in microseconds, sorted; empty when one was not answered.
std::vector<double> RoundTrips(CLineClient& client, int count) {
  const std::string frames[] = {RgbLine(1, 1), RgbLine(1, 2)};
  std::vector<double> trips;
  std::string line;
  for (int i = 0; i < count; i++) {
    const int64_t start = NowNs();
    if (!client.Send(frames[i % 2]) || !client.ReadLine(line) || line != "ok") return {};
    trips.push_back((NowNs() - start) / 1000.0);
  }
  std::sort(trips.begin(), trips.end());
  return trips;
}

// A client process that sends rgb 0 frames in a loop until it is killed, without reading: a
// process of its own, as a greedy client on the machine would be, so that the daemon meets it on
// its own processor. It counts its frames in memory it shares with the bench.
class CFlooder {
 public:
  explicit CFlooder(int port) {
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    m_frames = new (shared) std::atomic<long>(0);
    m_pid = fork();
    if (m_pid != 0) return;
    CLineClient client(port);
    if (client.Ask("hello 1") != "hello tiravaned 1") _exit(1);
    std::string burst;
    for (int i = 0; i < 16; i++) burst += RgbLine(0, i);
    while (client.Send(burst)) *m_frames += 16;
    _exit(0);
  }
  ~CFlooder() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    munmap(m_frames, sizeof(std::atomic<long>));
  }
  CFlooder(const CFlooder&) = delete;
  CFlooder& operator=(const CFlooder&) = delete;
  long Frames() const { return *m_frames; }

 private:
  pid_t m_pid = -1;
  std::atomic<long>* m_frames;
};

}  // namespace

int main() {
  CDaemon daemon(Config());
  if (!daemon.Ok()) {
    std::fprintf(stderr, "tiravaned did not start:\n%s", daemon.Stderr().c_str());
    return 1;
  }
  CLineClient good(daemon.Port());
  if (good.Ask("hello 1") != "hello tiravaned 1") return 1;
  RoundTrips(good, 200);
  const std::vector<double> alone = RoundTrips(good, 2000);

  std::vector<std::unique_ptr<CFlooder>> flooders;
  for (int i = 0; i < kFlooders; i++) flooders.push_back(std::make_unique<CFlooder>(daemon.Port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int64_t start = NowNs();
  long before = 0;
  for (auto& flooder : flooders) before += flooder->Frames();
  const std::vector<double> beside = RoundTrips(good, 500);
  long after = 0;
  for (auto& flooder : flooders) after += flooder->Frames();
  const double seconds = (NowNs() - start) / 1e9;
  // A stop while they still flood: SIGTERM to exit, the closing black frame included.
  const int64_t stopstart = NowNs();
  const int status = daemon.Stop();
  const double stopms = (NowNs() - stopstart) / 1e6;
  flooders.clear();

  if (alone.empty() || beside.empty()) {
    std::fprintf(stderr, "a frame was not answered\n%s", daemon.Stderr().c_str());
    return 1;
  }
  const double medianalone = alone[alone.size() / 2], medianbeside = beside[beside.size() / 2];
  const double target = 4 * medianalone + 2000;
  std::printf("tiravaned fairness, %d lights, rgb 1 round trip of a good client\n", kLights);
  std::printf("  alone                         median %9.1f us   p90 %9.1f us\n", medianalone,
              alone[alone.size() * 9 / 10]);
  std::printf("  beside %2d flooders (rgb 0)    median %9.1f us   p90 %9.1f us\n", kFlooders,
              medianbeside, beside[beside.size() * 9 / 10]);
  std::printf("  flooders' frames taken        %9.0f per second\n", (after - before) / seconds);
  std::printf("  target: median beside <= 4 x alone + 2 ms = %.1f us: %s (ratio %.1f)\n", target,
              medianbeside <= target ? "met" : "missed", medianbeside / medianalone);
  std::printf("  stop (SIGTERM) while flooded  %9.1f ms, exit status %d\n", stopms, status);
  return 0;
}
