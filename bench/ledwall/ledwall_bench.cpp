// What an LED wall costs the daemon: CPU per frame at 10,000 and 60,000 LEDs (one light per LED,
// a grid layout) for the E1.31, Art-Net and DDP outputs, against the floor of sending the same
// datagrams from a plain loop; and the time the daemon takes to start listening with 60,000 LEDs.
//
// A client sends `rgb 1` frames at 60 a second (every byte changing from frame to frame) and
// reads each "ok"; the daemon's output sends to a loopback socket that drops what it gets. The
// floor is a child process that sends the datagrams the output's own wire-format functions build
// for such a frame in a plain loop, one sendto() each, paced at 60 frames a second, and nothing
// else (the output itself sends on a connected socket, several datagrams a call). The daemon and
// the floor take turns, several rounds of each; every figure is a median, the ratio the median of
// each round's daemon against its floor. Asserts nothing.
//
//   ledwall_bench            every output type and size, then the start-up
//   ledwall_bench e131 60000 one type and size (e131, artnet or ddp)
//   ledwall_bench start      the start-up alone
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "daemon.h"
#include "freeport.h"
#include "lineclient.h"
#include "measure.h"
#include "outputs/udp/artnet.h"
#include "outputs/udp/ddp.h"
#include "outputs/udp/e131.h"
#include "procfs.h"
#include "tempdir.h"
#include "uniquefd.h"

namespace {

constexpr int kFps = 60;
// Many short rounds rather than a few long ones: on a shared machine the load changes within
// seconds, and the median of the rounds' ratios leaves out the rounds it disturbed.
constexpr int kFramesPerRun = 30;  // 0.5 s
constexpr int kRounds = 15;

// A loopback UDP socket that nobody reads: once its buffer is full the kernel drops what comes,
// which a sender never notices, and no reader is woken (and put beside the sender on its
// processor) for every datagram.
class CReceiver {
 public:
  CReceiver() { m_fd.Reset(BindLoopback(SOCK_DGRAM, m_port)); }
  int Port() const { return m_port; }

 private:
  CUniqueFd m_fd;
  int m_port = 0;
};

struct SWall {
  const char* type;
  int leds;
  int columns, rows;
};

std::string Config(const SWall& wall, int port) {
  return "[output wall]\ntype = " + std::string(wall.type) +
         "\nhost = 127.0.0.1\nport = " + std::to_string(port) +
         "\nleds = " + std::to_string(wall.leds) +
         "\n\n[layout wall]\noutput = wall\nshape = grid\ncolumns = " +
         std::to_string(wall.columns) + "\nrows = " + std::to_string(wall.rows) + "\n";
}

std::vector<uint8_t> Frame(int leds, int seed) {
  std::vector<uint8_t> rgb(size_t(leds) * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7 + seed);
  return rgb;
}

std::string RgbLine(const std::vector<uint8_t>& rgb) {
  std::string line = "rgb 1";
  for (uint8_t v : rgb) line += " " + std::to_string(v);
  return line + "\n";
}

// The datagrams the output builds for a frame, by its own wire-format functions.
std::vector<std::vector<uint8_t>> Datagrams(const SWall& wall, const std::vector<uint8_t>& rgb) {
  const std::string type = wall.type;
  if (type == "e131") {
    SE131Source source;
    source.name = "tiravaned wall";
    std::vector<uint8_t> sequences;
    return E131Packets(rgb, source, SUniverses{1, 170}, sequences);
  }
  if (type == "artnet") {
    std::vector<uint8_t> sequences;
    return ArtnetPackets(rgb, SUniverses{0, 170}, sequences);
  }
  return DdpPackets(rgb, 1);
}

int64_t CpuNs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sleeps until the absolute monotonic time in nanoseconds.
void SleepUntil(int64_t ns) {
  timespec t = {time_t(ns / 1000000000), long(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// The floor: a child that sends the datagrams frames times at kFps and reports its CPU per frame
// in milliseconds.
double FloorMs(const std::vector<std::vector<uint8_t>>& datagrams, int port, int frames) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    const int64_t start = CpuNs();
    int64_t next = NowNs();
    for (int f = 0; f < frames; f++) {
      for (const std::vector<uint8_t>& d : datagrams)
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      next += 1000000000 / kFps;
      SleepUntil(next);
    }
    const double ms = (CpuNs() - start) / 1e6 / frames;
    if (write(pipefd[1], &ms, sizeof(ms)) != sizeof(ms)) _exit(1);
    _exit(0);
  }
  close(pipefd[1]);
  double ms = 0;
  if (read(pipefd[0], &ms, sizeof(ms)) != sizeof(ms)) ms = 0;
  close(pipefd[0]);
  waitpid(pid, nullptr, 0);
  return ms;
}

struct SDaemonRun {
  double cpums = 0;    // daemon CPU per frame
  double roundms = 0;  // median rgb 1 round trip
  bool ok = false;
};

// frames frames at kFps to the daemon, each answered: its CPU per frame.
SDaemonRun DaemonRun(CDaemon& daemon, CLineClient& client, const std::vector<std::string>& lines,
                     int frames) {
  SDaemonRun run;
  std::vector<double> trips;
  std::string reply;
  const double cpu = CpuSeconds(daemon.Pid());
  int64_t next = NowNs();
  for (int f = 0; f < frames; f++) {
    const int64_t sent = NowNs();
    if (!client.Send(lines[f % lines.size()]) || !client.ReadLine(reply) || reply != "ok")
      return run;
    trips.push_back((NowNs() - sent) / 1e6);
    next += 1000000000 / kFps;
    SleepUntil(next);
  }
  run.cpums = (CpuSeconds(daemon.Pid()) - cpu) * 1000 / frames;
  run.roundms = Median(trips);
  run.ok = true;
  return run;
}

bool MeasureWall(const SWall& wall) {
  CReceiver receiver;
  CDaemon daemon(Config(wall, receiver.Port()));
  if (!daemon.Ok()) {
    std::fprintf(stderr, "tiravaned did not start:\n%s", daemon.Stderr().c_str());
    return false;
  }
  CLineClient client(daemon.Port());
  if (client.Ask("hello 1") != "hello tiravaned 1") return false;
  std::vector<std::string> lines;
  for (int seed = 0; seed < 4; seed++) lines.push_back(RgbLine(Frame(wall.leds, seed)));
  const std::vector<std::vector<uint8_t>> datagrams = Datagrams(wall, Frame(wall.leds, 0));
  // A warm-up: the daemon's buffers take their size, the caches their content.
  DaemonRun(daemon, client, lines, kFps / 2);
  std::vector<double> daemonms, floorms, ratios, tripms;
  for (int r = 0; r < kRounds; r++) {
    const SDaemonRun run = DaemonRun(daemon, client, lines, kFramesPerRun);
    if (!run.ok) {
      std::fprintf(stderr, "a frame was not answered\n%s", daemon.Stderr().c_str());
      return false;
    }
    const double floor = FloorMs(datagrams, receiver.Port(), kFramesPerRun);
    daemonms.push_back(run.cpums);
    floorms.push_back(floor);
    ratios.push_back(run.cpums / floor);
    tripms.push_back(run.roundms);
  }
  std::printf(
      "%-7s %6d LEDs %4zu datagrams  daemon %6.3f ms  floor %6.3f ms  ratio %5.2f  "
      "(round trip %.2f ms)\n",
      wall.type, wall.leds, datagrams.size(), Median(daemonms), Median(floorms), Median(ratios),
      Median(tripms));
  std::fflush(stdout);
  return true;
}

// Milliseconds from the start of the daemon with config to its "listening on" line, the median
// of several starts, read off a pipe as it comes; cpums gets the daemon's CPU by then.
double StartMs(const std::string& config, double& cpums) {
  CTempDir dir;
  const std::string path = dir.Path() + "/tiravaned.conf";
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return 0;
  std::string text = config;
  for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, dir.Path());
  std::fputs(text.c_str(), file);
  std::fclose(file);
  std::vector<double> wall, cpu;
  for (int i = 0; i < 9; i++) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const int64_t start = NowNs();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDERR_FILENO);
      // The killed daemons' local sockets stay behind in the temporary folder, not the user's.
      setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
      execl(TIRAVANED_PATH, TIRAVANED_PATH, "-c", path.c_str(), "-l", "127.0.0.1:0", "-w", "off",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (text.find("listening on") == std::string::npos &&
           (n = read(fds[0], buffer, sizeof(buffer))) > 0)
      text.append(buffer, size_t(n));
    wall.push_back((NowNs() - start) / 1e6);
    cpu.push_back(CpuSeconds(pid) * 1000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    if (text.find("listening on") == std::string::npos) {
      std::fprintf(stderr, "tiravaned did not start:\n%s", text.c_str());
      return 0;
    }
  }
  cpums = Median(cpu);
  return Median(wall);
}

void MeasureStart() {
  const SWall wall = {"ddp", 60000, 300, 200};
  double bigcpu = 0, smallcpu = 0;
  const double big = StartMs(Config(wall, 4048), bigcpu);
  const double small = StartMs(CDaemon::TextConfig(16), smallcpu);
  std::printf(
      "start-up to listening: 60000 LEDs %.1f ms (daemon CPU %.1f ms), 16 lights %.1f ms "
      "(CPU %.1f ms); the target is 25 ms\n",
      big, bigcpu, small, smallcpu);
}

}  // namespace

int main(int argc, char** argv) {
  const SWall walls[] = {{"e131", 10000, 100, 100},   {"artnet", 10000, 100, 100},
                         {"ddp", 10000, 100, 100},    {"e131", 60000, 300, 200},
                         {"artnet", 60000, 300, 200}, {"ddp", 60000, 300, 200}};
  std::printf("daemon CPU per frame at %d frames/s against the floor of sending its datagrams\n",
              kFps);
  for (const SWall& wall : walls) {
    if (argc > 1 &&
        (argc < 3 || argv[1] != std::string(wall.type) || std::stoi(argv[2]) != wall.leds))
      continue;
    if (!MeasureWall(wall)) return 1;
  }
  if (argc <= 2 || argv[1] == std::string("start")) MeasureStart();
  return 0;
}
