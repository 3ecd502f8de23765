// The daemon's cost per frame with 300 lights: parsing one rgb line, rendering the lights to
// LED bytes (gamma and colour order), and a whole frame through a real tiravaned over loopback
// (rgb 1 sent, "ok" read back, text output to /dev/null). Then the cost of loading big configs:
// 6,000 and 60,000 [light] sections (their ratio shows whether loading stays linear) and a
// layout of 60,000 LEDs. Each figure is the median of several runs.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "clients/request.h"
#include "config/checkreport.h"
#include "config/config.h"
#include "daemon.h"
#include "framepath/ledmap.h"
#include "lineclient.h"
#include "measure.h"

namespace {

constexpr int kLights = 300;
constexpr int kRuns = 7;

// Nanoseconds per call of work, the median of kRuns runs of count calls.
template <typename F>
double Median(int count, F work) {
  return MedianNsPerCall(kRuns, count, work);
}

std::string RgbLine(int seed) {
  std::string line = "rgb 1";
  for (int i = 0; i < kLights * 3; i++) line += " " + std::to_string((i * 7 + seed) % 256);
  return line;
}

std::string Config() {
  std::ostringstream c;
  c << "[output out]\ntype = text\nfile = /dev/null\norder = grb\ngamma = 2.2\nleds = " << kLights
    << "\n";
  for (int i = 0; i < kLights; i++)
    c << "[light l" << i << "]\noutput = out\nleds = " << i << "\nhscan = " << i / double(kLights)
      << " " << (i + 1) / double(kLights) << "\nvscan = 0 0.1\n";
  return c.str();
}

// A config of n lights, one LED each.
std::string BigConfig(int n) {
  std::ostringstream c;
  c << "[output out]\ntype = text\nfile = /dev/null\nleds = " << n << "\n";
  for (int i = 0; i < n; i++)
    c << "[light l" << i << "]\noutput = out\nleds = " << i << "\nhscan = 0 1\nvscan = 0 1\n";
  return c.str();
}

// Milliseconds to parse the text and find its uncovered LEDs, as the daemon does at start.
double LoadMs(const std::string& text) {
  volatile size_t sink = 0;
  return Median(1,
                [&](int) {
                  SConfig config;
                  std::string error;
                  if (ParseConfig(text, "bench.conf", config, error))
                    sink += config.lights->size() + CoverageWarnings(config).size();
                }) /
         1e6;
}

}  // namespace

int main() {
  std::string line = RgbLine(0);
  // Read back, so that the compiler keeps the work.
  volatile size_t sink = 0;
  SRequest request;
  double parse = Median(2000, [&](int) {
    ParseRequest(line, kLights, request);
    sink += request.rgb[5];
  });

  CLedMap map(kLights, "grb", 2.2);
  for (int i = 0; i < kLights; i++) map.Map(i, i, i);
  std::vector<uint8_t> lights(kLights * 3);
  for (size_t i = 0; i < lights.size(); i++) lights[i] = uint8_t(i);
  double render = Median(20000, [&](int) { sink += map.Render(lights)[7]; });

  CDaemon daemon(Config());
  if (!daemon.Ok()) {
    std::fprintf(stderr, "tiravaned did not start:\n%s", daemon.Stderr().c_str());
    return 1;
  }
  CLineClient client(daemon.Port());
  if (client.Ask("hello 1") != "hello tiravaned 1") return 1;
  std::vector<std::string> frames = {RgbLine(1), RgbLine(2)};
  bool ok = true;
  double frame = Median(1000, [&](int i) { ok = ok && client.Ask(frames[i % 2]) == "ok"; });
  if (!ok) {
    std::fprintf(stderr, "a frame was not answered\n");
    return 1;
  }

  std::printf("tiravaned, %d lights, median of %d runs\n", kLights, kRuns);
  std::printf("  parse one rgb line (%zu bytes)   %8.2f us\n", line.size(), parse / 1000);
  std::printf("  render lights to LED bytes       %8.2f us\n", render / 1000);
  std::printf("  frame round trip (rgb 1 -> ok)   %8.2f us\n", frame / 1000);

  const double small = LoadMs(BigConfig(6000)), big = LoadMs(BigConfig(60000));
  const double layout = LoadMs(
      "[output out]\ntype = text\nleds = 60000\n[layout l]\noutput = out\nshape = grid\n"
      "columns = 300\nrows = 200\n");
  std::printf("config load, median of %d runs\n", kRuns);
  std::printf("  6,000 [light] sections           %8.2f ms\n", small);
  std::printf("  60,000 [light] sections          %8.2f ms (%.1f x the 6,000)\n", big, big / small);
  std::printf("  a layout of 60,000 LEDs          %8.2f ms\n", layout);
  return 0;
}
