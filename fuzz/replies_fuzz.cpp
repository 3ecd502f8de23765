// The library's side of the daemon's replies: the handshake as the library reads it (hello, the
// light count, one line per light) over arbitrary lines, then the lights mapped onto a sample
// grid, and every reply parser on every line. Lines are separated by "\n"; the first two bytes
// pick the grid size.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzcheck.h"
#include "protocol.h"
#include "replies.h"
#include "sampler.h"

namespace {

void CheckLine(const std::string& line) {
  std::string text;
  int number = -1;
  Light light;
  if (DaemonError(line, &text)) FUZZ_CHECK(text.size() < line.size());
  ParseHello(line);
  if (ParseLightCount(line, &number)) FUZZ_CHECK(number >= 0 && number <= kMaxLights);
  if (ParseLight(line, &light)) {
    FUZZ_CHECK(!light.name.empty() && light.name.find(' ') == std::string::npos);
    FUZZ_CHECK(light.hstart >= 0 && light.hstart < light.hend && light.hend <= 1);
    FUZZ_CHECK(light.vstart >= 0 && light.vstart < light.vend && light.vend <= 1);
  }
  ParseOk(line);
  if (ParsePing(line, &number)) FUZZ_CHECK(number == 0 || number == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  std::vector<std::string> lines;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 2;
  for (size_t i = 2; i <= size; i++) {
    if (i == size || data[i] == '\n') {
      lines.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  for (const std::string& line : lines) CheckLine(line);

  std::vector<Light> lights;
  int count = 0;
  if (lines.size() < 2 || !ParseHello(lines[0]) || !ParseLightCount(lines[1], &count)) return 0;
  for (size_t i = 2; i < lines.size() && lights.size() < static_cast<size_t>(count); i++) {
    Light light;
    if (!ParseLight(lines[i], &light)) return 0;
    lights.push_back(light);
  }
  if (lights.size() != static_cast<size_t>(count)) return 0;

  CSampler sampler;
  FUZZ_CHECK(sampler.Build(lights, width, height));
  FUZZ_CHECK(sampler.LightCount() == count);
  const int rgb[3] = {10, 300, -5};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) sampler.AddXY(x, y, rgb);
  std::vector<Colour> means(lights.size());
  sampler.TakeMeans(means.data());
  for (const Colour& mean : means) {
    // A light with samples has the clamped colour; one without is black.
    FUZZ_CHECK((mean.r == 10 && mean.g == 255 && mean.b == 0) ||
               (mean.r == 0 && mean.g == 0 && mean.b == 0));
  }
  return 0;
}
