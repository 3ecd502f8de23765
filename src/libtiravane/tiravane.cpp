// The C entry points of libtiravane.so: thin wrappers around CClient. No exception crosses
// this boundary; running out of memory is reported as a failure where the call has a result.
#include "tiravane.h"

#include <new>

#include "client.h"

#define TIRAVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CClient* Client(void* handle) { return static_cast<CClient*>(handle); }

// Runs call and maps a thrown allocation failure to the result fallback.
template <typename Result, typename Call>
Result Guard(void* handle, Result fallback, Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    Client(handle)->OutOfMemory();
    return fallback;
  }
}

}  // namespace

TIRAVANE_EXPORT void* tiravane_init(void) { return new (std::nothrow) CClient(); }

TIRAVANE_EXPORT void tiravane_destroy(void* tiravane) { delete Client(tiravane); }

TIRAVANE_EXPORT int tiravane_connect(void* tiravane, const char* address, int port,
                                     int usectimeout) {
  return Guard(tiravane, 0,
               [&] { return Client(tiravane)->Connect(address, port, usectimeout) ? 1 : 0; });
}

TIRAVANE_EXPORT int tiravane_setpriority(void* tiravane, int priority) {
  return Guard(tiravane, 0, [&] { return Client(tiravane)->SetPriority(priority) ? 1 : 0; });
}

TIRAVANE_EXPORT const char* tiravane_geterror(void* tiravane) { return Client(tiravane)->Error(); }

TIRAVANE_EXPORT int tiravane_getnrlights(void* tiravane) { return Client(tiravane)->LightCount(); }

TIRAVANE_EXPORT const char* tiravane_getlightname(void* tiravane, int lightnr) {
  return Guard<const char*>(tiravane, nullptr,
                            [&] { return Client(tiravane)->LightName(lightnr); });
}

TIRAVANE_EXPORT int tiravane_getnroptions(void*) { return OptionCount(); }

TIRAVANE_EXPORT const char* tiravane_getoptiondescript(void*, int option) {
  return OptionDescription(option);
}

TIRAVANE_EXPORT int tiravane_setoption(void* tiravane, int lightnr, const char* option) {
  return Guard(tiravane, 0, [&] { return Client(tiravane)->SetOption(lightnr, option) ? 1 : 0; });
}

TIRAVANE_EXPORT int tiravane_getoption(void* tiravane, int lightnr, const char* option,
                                       const char** output) {
  return Guard(tiravane, 0,
               [&] { return Client(tiravane)->GetOption(lightnr, option, output) ? 1 : 0; });
}

TIRAVANE_EXPORT void tiravane_setscanrange(void* tiravane, int width, int height) {
  Guard(tiravane, 0, [&] {
    Client(tiravane)->SetScanRange(width, height);
    return 0;
  });
}

TIRAVANE_EXPORT void tiravane_addpixel(void* tiravane, int* rgb) {
  Client(tiravane)->AddPixel(rgb);
}

TIRAVANE_EXPORT void tiravane_addpixelxy(void* tiravane, int x, int y, int* rgb) {
  Client(tiravane)->AddPixelXY(x, y, rgb);
}

TIRAVANE_EXPORT int tiravane_sendrgb(void* tiravane, int sync, int* outputused) {
  return Guard(tiravane, 0,
               [&] { return Client(tiravane)->SendRgb(sync != 0, outputused) ? 1 : 0; });
}

TIRAVANE_EXPORT int tiravane_ping(void* tiravane, int* outputused) {
  return Guard(tiravane, 0, [&] { return Client(tiravane)->Ping(outputused) ? 1 : 0; });
}
