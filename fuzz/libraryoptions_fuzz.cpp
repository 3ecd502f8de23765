// The library's option texts ("name value", as tiravane_setoption takes them) over arbitrary
// lines: a refused text leaves the options as they were and says why in one printable line; an
// accepted one reads back through FormatOption as the same value.
#include <cstdint>
#include <string>

#include "client.h"
#include "fuzzcheck.h"
#include "options.h"

namespace {

bool Same(const LightOptions& a, const LightOptions& b) {
  return a.gamma == b.gamma && a.saturation == b.saturation && a.value == b.value &&
         a.threshold == b.threshold && a.smoothing == b.smoothing && a.use == b.use &&
         a.blackborder == b.blackborder;
}

bool IsPrintable(const std::string& text) {
  for (unsigned char c : text)
    if (c < ' ' || c > '~') return false;
  return true;
}

void CheckOption(const std::string& text, LightOptions& options, CClient& client) {
  const LightOptions before = options;
  std::string error;
  const bool accepted = ParseOption(text, &options, &error);
  FUZZ_CHECK(client.SetOption(-1, text.c_str()) == accepted ||
             text.find('\0') != std::string::npos);
  if (!accepted) {
    FUZZ_CHECK(!error.empty() && IsPrintable(error));
    FUZZ_CHECK(Same(options, before));
    return;
  }
  const std::string name = text.substr(0, text.find(' '));
  std::string value;
  FUZZ_CHECK(FormatOption(name, options, &value, &error));
  LightOptions again = before;
  FUZZ_CHECK(ParseOption(name + " " + value, &again, &error));
  FUZZ_CHECK(Same(again, options));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LightOptions options;
  CClient client;  // never connected: options apply to the defaults of all lights
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size; i++) {
    if (i == size || data[i] == '\n') {
      CheckOption(std::string(text + start, i - start), options, client);
      start = i + 1;
    }
  }
  return 0;
}
