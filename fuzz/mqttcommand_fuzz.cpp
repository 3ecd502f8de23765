// A command from the MQTT broker, as arbitrary bytes: the reader never throws, a refused command
// gets a one-line reason fit for the log, and a taken one gives a state whose published JSON
// reads back, as a command, to the same state.
#include <cstdint>
#include <string>

#include "fuzzcheck.h"
#include "mqtt/lightpayloads.h"

namespace {

bool IsOneLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < ' ' || c > '~') return false;
  return !text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SControlChange change;
  std::string error;
  if (!ParseLightCommand(text, change, error)) {
    FUZZ_CHECK(IsOneLine(error));
    return 0;
  }
  const SControl control = Applied(SControl(), change);
  SControlChange again;
  FUZZ_CHECK(ParseLightCommand(LightStateJson(control), again, error));
  FUZZ_CHECK(Applied(SControl(), again) == control);
  return 0;
}
