// libtiravane.so loaded the way the client loads it: dlopen into a program that exports global
// function pointers of the same names as the library's entry points (the client's binding). The
// library's own references must stay inside it.
#include <gtest/gtest.h>

#include <string>

#include "binding/lightlibrary.h"
#include "daemon.h"

namespace {

TEST(LoadedLibrary, WorksInAProgramWithSameNamedSymbols) {
  ASSERT_EQ(LoadLightLibrary(LIBTIRAVANE_PATH), nullptr);
  CDaemon daemon(CDaemon::TextConfig(2));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();

  void* h = tiravane_init();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(tiravane_connect(h, nullptr, daemon.Port(), 2000000)) << tiravane_geterror(h);
  EXPECT_TRUE(tiravane_setpriority(h, 100)) << tiravane_geterror(h);
  ASSERT_EQ(tiravane_getnrlights(h), 2);
  EXPECT_EQ(std::string(tiravane_getlightname(h, 1)), "l1");
  EXPECT_TRUE(tiravane_setoption(h, -1, "gamma 2")) << tiravane_geterror(h);
  EXPECT_FALSE(tiravane_setoption(h, -1, "gamma"));
  EXPECT_EQ(std::string(tiravane_geterror(h)),
            "option \"gamma\" has no value, syntax is \"name value\"");
  tiravane_setscanrange(h, 2, 1);
  int left[3] = {255, 128, 0};
  int right[3] = {0, 0, 64};
  tiravane_addpixelxy(h, 0, 0, left);
  tiravane_addpixelxy(h, 1, 0, right);
  EXPECT_TRUE(tiravane_sendrgb(h, 1, nullptr)) << tiravane_geterror(h);
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out 255,64,0 0,0,16"; }));
  tiravane_destroy(h);
}

}  // namespace
