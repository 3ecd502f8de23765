// The C entry points of libtiravane.so: thin wrappers around CClient. A null handle makes a call
// fail (or do nothing); no exception crosses this boundary, running out of memory is a failure.
#include "tiravane.h"

#include <new>

#include "client.h"
#include "options.h"

#define TIRAVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

CClient* Client(void* handle) { return static_cast<CClient*>(handle); }

// Runs call on the handle's client; a null handle or a thrown allocation failure gives fallback.
template <typename Result, typename Call>
Result Guard(void* handle, Result fallback, Call call) {
  if (!handle) return fallback;
  try {
    return call(Client(handle));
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
               [&](CClient* c) { return c->Connect(address, port, usectimeout) ? 1 : 0; });
}

TIRAVANE_EXPORT int tiravane_setpriority(void* tiravane, int priority) {
  return Guard(tiravane, 0, [&](CClient* c) { return c->SetPriority(priority) ? 1 : 0; });
}

TIRAVANE_EXPORT const char* tiravane_geterror(void* tiravane) {
  return tiravane ? Client(tiravane)->Error() : "no tiravane handle";
}

TIRAVANE_EXPORT int tiravane_getnrlights(void* tiravane) {
  return tiravane ? Client(tiravane)->LightCount() : 0;
}

TIRAVANE_EXPORT const char* tiravane_getlightname(void* tiravane, int lightnr) {
  return Guard<const char*>(tiravane, nullptr, [&](CClient* c) { return c->LightName(lightnr); });
}

// The options are the library's, the same for every handle; listing them needs no connection.
TIRAVANE_EXPORT int tiravane_getnroptions(void*) { return OptionCount(); }

TIRAVANE_EXPORT const char* tiravane_getoptiondescript(void*, int option) {
  return OptionDescription(option);
}

TIRAVANE_EXPORT int tiravane_setoption(void* tiravane, int lightnr, const char* option) {
  return Guard(tiravane, 0, [&](CClient* c) { return c->SetOption(lightnr, option) ? 1 : 0; });
}

TIRAVANE_EXPORT int tiravane_getoption(void* tiravane, int lightnr, const char* option,
                                       const char** output) {
  return Guard(tiravane, 0,
               [&](CClient* c) { return c->GetOption(lightnr, option, output) ? 1 : 0; });
}

TIRAVANE_EXPORT void tiravane_setscanrange(void* tiravane, int width, int height) {
  Guard(tiravane, 0, [&](CClient* c) {
    c->SetScanRange(width, height);
    return 0;
  });
}

TIRAVANE_EXPORT void tiravane_addpixel(void* tiravane, int* rgb) {
  if (tiravane && rgb) Client(tiravane)->AddPixel(rgb);
}

TIRAVANE_EXPORT void tiravane_addpixelxy(void* tiravane, int x, int y, int* rgb) {
  if (!tiravane || !rgb) return;
  Client(tiravane)->AddPixelXY(x, y, rgb);
}

TIRAVANE_EXPORT int tiravane_sendrgb(void* tiravane, int sync, int* outputused) {
  return Guard(tiravane, 0, [&](CClient* c) { return c->SendRgb(sync != 0, outputused) ? 1 : 0; });
}

TIRAVANE_EXPORT int tiravane_ping(void* tiravane, int* outputused) {
  return Guard(tiravane, 0, [&](CClient* c) { return c->Ping(outputused) ? 1 : 0; });
}
