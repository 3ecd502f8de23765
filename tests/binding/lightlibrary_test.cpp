/*
 * Checks that LoadLightLibrary returns null on success and an error text otherwise, and that it
 * sets the global handle and function pointers. These globals outlive a test, so each test makes
 * its own load first.
 */
#include "binding/lightlibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LightLibrary, ResolvesAllFunctions) {
  ASSERT_EQ(LoadLightLibrary(STANDIN_PATH), nullptr);
  EXPECT_NE(g_lightlibrary, nullptr);
  // The casts bring functions of different types into one array. A function added to the library
  // needs an entry here to be checked.
  const void* functions[] = {reinterpret_cast<void*>(tiravane_init),
                             reinterpret_cast<void*>(tiravane_destroy),
                             reinterpret_cast<void*>(tiravane_connect),
                             reinterpret_cast<void*>(tiravane_setpriority),
                             reinterpret_cast<void*>(tiravane_geterror),
                             reinterpret_cast<void*>(tiravane_getnrlights),
                             reinterpret_cast<void*>(tiravane_getlightname),
                             reinterpret_cast<void*>(tiravane_getnroptions),
                             reinterpret_cast<void*>(tiravane_getoptiondescript),
                             reinterpret_cast<void*>(tiravane_setoption),
                             reinterpret_cast<void*>(tiravane_getoption),
                             reinterpret_cast<void*>(tiravane_setscanrange),
                             reinterpret_cast<void*>(tiravane_addpixel),
                             reinterpret_cast<void*>(tiravane_addpixelxy),
                             reinterpret_cast<void*>(tiravane_sendrgb),
                             reinterpret_cast<void*>(tiravane_ping)};
  for (const void* f : functions) EXPECT_NE(f, nullptr);
}

TEST(LightLibrary, MissingFileGivesTheLoaderText) {
  const char* error = LoadLightLibrary("libtiravane-missing.so");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("libtiravane-missing.so"), std::string::npos) << error;
  EXPECT_EQ(g_lightlibrary, nullptr);
}

TEST(LightLibrary, LibraryWithoutTheFunctionsNamesTheFirstOne) {
  // The math library opens but lacks these functions, so the failure comes from the symbol lookup,
  // not from opening the file.
  const char* error = LoadLightLibrary("libm.so.6");
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("tiravane_init"), std::string::npos) << error;
}

TEST(LightLibrary, ReloadAfterAFailure) {
  ASSERT_NE(LoadLightLibrary("libtiravane-missing.so"), nullptr);
  EXPECT_EQ(LoadLightLibrary(STANDIN_PATH), nullptr);
  // Loading again while the library is already loaded must succeed too.
  EXPECT_EQ(LoadLightLibrary(STANDIN_PATH), nullptr);
}

}  // namespace
