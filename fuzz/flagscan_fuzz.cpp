// The X11 client's flag scan over arbitrary argument vectors: the input's NUL bytes separate the
// words after the program name. A refused command line throws a std::string message; anything
// else the scan accepts must leave settings in their documented ranges.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flagmanagerX11.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The empty input is the empty vector, without even the program's name.
  std::vector<std::string> words;
  if (size > 0) words.push_back("tiravane-X11");
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; size > 0 && i <= size; i++) {
    if (i == size || data[i] == 0) {
      words.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const std::vector<std::string> before = words;

  // getopt keeps its position across calls; 0 makes glibc start over from scratch.
  optind = 0;
  CFlagManagerX11 settings;
  try {
    settings.ParseCommandLine(static_cast<int>(words.size()), argv.data());
  } catch (const std::string& message) {
    FUZZ_CHECK(!message.empty());
    return 0;
  }

  // The scan works on a copy: the caller's words stay as they were, in their order.
  for (size_t i = 0; i < words.size(); i++) {
    FUZZ_CHECK(argv[i] == &words[i][0]);
    FUZZ_CHECK(std::strcmp(argv[i], before[i].c_str()) == 0);
  }
  FUZZ_CHECK(settings.m_priority >= 0 && settings.m_priority <= 255);
  FUZZ_CHECK(settings.m_port >= -1 && settings.m_port <= 65535);
  FUZZ_CHECK(!settings.m_address || settings.m_address == settings.m_addressbuf.c_str());
  FUZZ_CHECK(!settings.m_debugdisplay ||
             settings.m_debugdisplay == settings.m_debugdisplaybuf.c_str());
  FUZZ_CHECK(settings.m_pixels == -1 || settings.m_pixels > 0);
  FUZZ_CHECK(settings.m_method == 0 || settings.m_method == 1);
  FUZZ_CHECK(std::isfinite(settings.m_interval));
  FUZZ_CHECK(settings.m_interval > 0.0 || settings.m_interval <= -1.0);
  // The timer counts whole microseconds; a positive interval is at least one.
  FUZZ_CHECK(settings.m_interval < 0.0 || std::round(settings.m_interval * 1e6) >= 1.0);
  return 0;
}
