// The light-option texts (-o [light:]option=value) through AddDefaultGamma and ApplyLightOptions,
// against an in-process table of library functions that reports a few lights. The first byte
// picks how many lights the fake reports and which option texts it refuses; the rest are the
// options, separated by NUL bytes.
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "binding/flagmanager.h"
#include "binding/lightlibrary.h"
#include "binding/lightoptions.h"
#include "fuzzcheck.h"

namespace {

// A light without a name (null) stands for a library that has none to give for an index.
const char* const kLightNames[] = {"left", "top", "", nullptr, "right"};
constexpr int kMaxLights = sizeof(kLightNames) / sizeof(kLightNames[0]);

struct SFake {
  int nrlights = 0;
  bool refuse = false;   // refuses texts that start with 'g'
  bool noerror = false;  // gives no error text
  std::vector<std::pair<int, std::string>> applied;
};
SFake g_fake;
int g_handle;  // the handle is only compared, never read

int FakeGetNrLights(void* handle) {
  FUZZ_CHECK(handle == &g_handle);
  return g_fake.nrlights;
}

const char* FakeGetLightName(void* handle, int lightnr) {
  FUZZ_CHECK(handle == &g_handle);
  FUZZ_CHECK(lightnr >= 0 && lightnr < g_fake.nrlights);
  return kLightNames[lightnr];
}

int FakeSetOption(void* handle, int lightnr, const char* option) {
  FUZZ_CHECK(handle == &g_handle);
  FUZZ_CHECK(option != nullptr);
  FUZZ_CHECK(lightnr >= -1 && lightnr < g_fake.nrlights);
  g_fake.applied.emplace_back(lightnr, option);
  return !(g_fake.refuse && option[0] == 'g');
}

const char* FakeGetError(void* handle) {
  FUZZ_CHECK(handle == &g_handle);
  return g_fake.noerror ? nullptr : "option refused";
}

// Keeps the gamma notice of AddDefaultGamma off the fuzzer's output.
class CNullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

bool SetsGamma(const std::string& option) {
  const size_t colon = option.find(':');
  const std::string rest = colon == std::string::npos ? option : option.substr(colon + 1);
  return rest.compare(0, 6, "gamma=") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: std::cout flushes it at exit, after the function statics are gone.
  static std::streambuf* const unused = std::cout.rdbuf(new CNullBuffer());
  (void)unused;
  tiravane_getnrlights = FakeGetNrLights;
  tiravane_getlightname = FakeGetLightName;
  tiravane_setoption = FakeSetOption;
  tiravane_geterror = FakeGetError;
  if (size == 0) return 0;

  g_fake = SFake();
  g_fake.nrlights = data[0] % (kMaxLights + 1);
  g_fake.refuse = data[0] & 0x10;
  g_fake.noerror = data[0] & 0x20;

  CFlagManager settings;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 1;
  for (size_t i = 1; i <= size; i++) {
    if (i == size || data[i] == 0) {
      settings.m_liboptions.emplace_back(text + start, i - start);
      start = i + 1;
    }
  }
  const std::vector<std::string> given = settings.m_liboptions;

  AddDefaultGamma(settings);
  FUZZ_CHECK(settings.m_liboptions.size() == given.size() ||
             settings.m_liboptions.size() == given.size() + 1);
  bool gamma = false;
  for (const std::string& option : settings.m_liboptions) gamma = gamma || SetsGamma(option);
  FUZZ_CHECK(gamma);

  try {
    ApplyLightOptions(settings, &g_handle);
  } catch (const std::string&) {
    return 0;
  }
  // Every option reached the library, in order, as "name value" for its light.
  FUZZ_CHECK(g_fake.applied.size() == settings.m_liboptions.size());
  for (size_t i = 0; i < g_fake.applied.size(); i++) {
    const std::string& option = settings.m_liboptions[i];
    const int lightnr = g_fake.applied[i].first;
    const std::string& passed = g_fake.applied[i].second;
    const size_t colon = option.find(':');
    FUZZ_CHECK((colon == std::string::npos) == (lightnr == -1));
    const std::string work = colon == std::string::npos ? option : option.substr(colon + 1);
    if (lightnr >= 0) FUZZ_CHECK(option.compare(0, colon, kLightNames[lightnr]) == 0);
    const size_t equals = work.find('=');
    FUZZ_CHECK(equals != std::string::npos && equals + 1 < work.size());
    FUZZ_CHECK(passed == work.substr(0, equals) + " " + work.substr(equals + 1));
  }
  return 0;
}
