// The binding to the light-client library libtiravane.so, loaded at run time with dlopen.
// Its functions are called through these global pointers, each named as the function it holds.
// This header is the client's own view of the library's C ABI; it must not be included together
// with the library's public header, which declares functions of the same names.
#ifndef TIRAVANE_BINDING_LIGHTLIBRARY_H
#define TIRAVANE_BINDING_LIGHTLIBRARY_H

#include <string>

extern void* g_lightlibrary;

extern void* (*tiravane_init)();
extern void (*tiravane_destroy)(void* tiravane);
extern int (*tiravane_connect)(void* tiravane, const char* address, int port, int usectimeout);
extern int (*tiravane_setpriority)(void* tiravane, int priority);
extern const char* (*tiravane_geterror)(void* tiravane);
extern int (*tiravane_getnrlights)(void* tiravane);
extern const char* (*tiravane_getlightname)(void* tiravane, int lightnr);
extern int (*tiravane_getnroptions)(void* tiravane);
extern const char* (*tiravane_getoptiondescript)(void* tiravane, int option);
extern int (*tiravane_setoption)(void* tiravane, int lightnr, const char* option);
extern int (*tiravane_getoption)(void* tiravane, int lightnr, const char* option,
                                 const char** output);
extern void (*tiravane_setscanrange)(void* tiravane, int width, int height);
extern void (*tiravane_addpixel)(void* tiravane, int* rgb);
extern void (*tiravane_addpixelxy)(void* tiravane, int x, int y, int* rgb);
extern int (*tiravane_sendrgb)(void* tiravane, int sync, int* outputused);
extern int (*tiravane_ping)(void* tiravane, int* outputused);

// tiravane_geterror's text for the handle, empty when the library gives none.
std::string LightError(void* tiravane);

// Loads the library (null: "libtiravane.so") and resolves all 16 functions.
// Returns null on success, else the loader's error text.
const char* LoadLightLibrary(const char* filename);

#endif
