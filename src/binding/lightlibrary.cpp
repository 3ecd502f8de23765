/*
 * Opens the light-client library and fills one global pointer per library function, through which
 * clients then make their calls. LoadLightLibrary must have returned null before anything is
 * called through the pointers, LightError included, because until then some may still be null. The
 * library handle and the pointers are shared by the whole process without a lock.
 */
#include "binding/lightlibrary.h"

#include <dlfcn.h>

// Non-null shows only that dlopen succeeded: a failed lookup leaves the library open, so judge the
// pointers by LoadLightLibrary's result.
void* g_lightlibrary = nullptr;

void* (*tiravane_init)() = nullptr;
void (*tiravane_destroy)(void* tiravane) = nullptr;
int (*tiravane_connect)(void* tiravane, const char* address, int port, int usectimeout) = nullptr;
int (*tiravane_setpriority)(void* tiravane, int priority) = nullptr;
const char* (*tiravane_geterror)(void* tiravane) = nullptr;
int (*tiravane_getnrlights)(void* tiravane) = nullptr;
const char* (*tiravane_getlightname)(void* tiravane, int lightnr) = nullptr;
int (*tiravane_getnroptions)(void* tiravane) = nullptr;
const char* (*tiravane_getoptiondescript)(void* tiravane, int option) = nullptr;
int (*tiravane_setoption)(void* tiravane, int lightnr, const char* option) = nullptr;
int (*tiravane_getoption)(void* tiravane, int lightnr, const char* option,
                          const char** output) = nullptr;
void (*tiravane_setscanrange)(void* tiravane, int width, int height) = nullptr;
void (*tiravane_addpixel)(void* tiravane, int* rgb) = nullptr;
void (*tiravane_addpixelxy)(void* tiravane, int x, int y, int* rgb) = nullptr;
int (*tiravane_sendrgb)(void* tiravane, int sync, int* outputused) = nullptr;
int (*tiravane_ping)(void* tiravane, int* outputused) = nullptr;

namespace {

// Resolves one name into its pointer; the loader's text when it is missing, else null.
template <typename Function>
const char* Resolve(Function*& pointer, const char* name) {
  // The cast gives dlsym's untyped address the signature of the pointer passed in, so the
  // declarations above must match the library's own.
  pointer = reinterpret_cast<Function*>(dlsym(g_lightlibrary, name));
  // Reading dlerror also clears it, so a successful lookup gives null and the next one starts
  // clean.
  return dlerror();
}

}  // namespace

std::string LightError(void* tiravane) {
  const char* text = tiravane_geterror(tiravane);
  // A std::string must not be built from null. The result is a copy, readable even after the
  // handle is destroyed.
  return text ? text : "";
}

const char* LoadLightLibrary(const char* filename) {
  if (g_lightlibrary) {
    dlclose(g_lightlibrary);
    g_lightlibrary = nullptr;
  }

  // RTLD_NOW resolves the library's undefined functions during loading, so an unmet dependency
  // fails here and not at a later call.
  g_lightlibrary = dlopen(filename ? filename : "libtiravane.so", RTLD_NOW);
  if (!g_lightlibrary) return dlerror();
  // Forget an error left over from an earlier call, so only the lookups below are reported.
  dlerror();

  const char* error;
  if ((error = Resolve(tiravane_init, "tiravane_init"))) return error;
  if ((error = Resolve(tiravane_destroy, "tiravane_destroy"))) return error;
  if ((error = Resolve(tiravane_connect, "tiravane_connect"))) return error;
  if ((error = Resolve(tiravane_setpriority, "tiravane_setpriority"))) return error;
  if ((error = Resolve(tiravane_geterror, "tiravane_geterror"))) return error;
  if ((error = Resolve(tiravane_getnrlights, "tiravane_getnrlights"))) return error;
  if ((error = Resolve(tiravane_getlightname, "tiravane_getlightname"))) return error;
  if ((error = Resolve(tiravane_getnroptions, "tiravane_getnroptions"))) return error;
  if ((error = Resolve(tiravane_getoptiondescript, "tiravane_getoptiondescript"))) return error;
  if ((error = Resolve(tiravane_setoption, "tiravane_setoption"))) return error;
  if ((error = Resolve(tiravane_getoption, "tiravane_getoption"))) return error;
  if ((error = Resolve(tiravane_setscanrange, "tiravane_setscanrange"))) return error;
  if ((error = Resolve(tiravane_addpixel, "tiravane_addpixel"))) return error;
  if ((error = Resolve(tiravane_addpixelxy, "tiravane_addpixelxy"))) return error;
  if ((error = Resolve(tiravane_sendrgb, "tiravane_sendrgb"))) return error;
  return Resolve(tiravane_ping, "tiravane_ping");
}
