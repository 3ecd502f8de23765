// The identify pattern request (POST /api/pattern's body), as arbitrary bytes: the reader never
// throws, a request it takes writes back to a text that reads the same again, and what it takes
// either resolves against a config, whose every frame then fits the outputs, or is refused with
// the field at fault named.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzzcheck.h"
#include "identify/pattern.h"
#include "identify/patternjson.h"

namespace {

bool SameLed(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b || (std::isnan(*a) && std::isnan(*b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SPatternRequest request;
  std::string error;
  if (!ParsePatternRequest(text, request, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  SPatternRequest again;
  FUZZ_CHECK(ParsePatternRequest(PatternRequestJson(request), again, error));
  FUZZ_CHECK(again.pattern == request.pattern && again.output == request.output &&
             again.light == request.light && SameLed(again.led, request.led));

  SPatternScene scene;
  scene.outputs = {{"wall", 100}, {"desk", 3}};
  scene.lights = ShareLights({{{"rig-1"}, 0, 0, 0}, {{"lamp"}, 1, 0, 2}});
  scene.strips = {{0, 0, false, std::vector<int>(100, 2)}};
  std::optional<SPattern> pattern;
  if (!ResolvePattern(scene, request, pattern, error)) {
    const std::string field = error.substr(0, error.find(": "));
    FUZZ_CHECK(field == "pattern" || field == "output" || field == "led" || field == "light");
    return 0;
  }
  if (!pattern) return 0;
  for (int64_t elapsedus : {int64_t(0), int64_t(1234567), int64_t(119999999)}) {
    const std::vector<std::vector<uint8_t>> frame = PatternFrame(scene, *pattern, elapsedus);
    FUZZ_CHECK(frame.size() == 2 && frame[0].size() == 300 && frame[1].size() == 9);
  }
  return 0;
}
