// The whole program against the real light-client library and daemon: a screen of three
// coloured columns must reach the daemon's text output as three lights of those colours, with
// either capture method, and the lights at the edges of a letterboxed picture show the picture
// when the library leaves out the black bars.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

struct SMethod {
  const char* name;
  const char* flag;  // empty for the default method
  int edges[2];      // where green and blue begin, in screen columns
};

void PrintTo(const SMethod& m, std::ostream* os) { *os << m.name; }

// The lights are the thirds of the grid. The XRender method averages whole cells, so the colours
// change at the thirds of the screen. The XGetImage method reads column (W - 1) * x / N for grid
// column x, left of the cell centre that decides the light, so its colours change a little left
// of the thirds: grid column 5 (x 199) already belongs to the middle light.
class WholeProgramTest : public ::testing::TestWithParam<SMethod> {};

// Runs the program with args on the display until the daemon's text output shows the line
// expected and then that line steady more times (bounded), then stops it and checks that it
// ended cleanly.
void RunUntilLine(const CXvfb& xvfb, CDaemon& daemon, const std::vector<std::string>& flags,
                  const std::string& expected, int steady = 0) {
  const std::string output = daemon.Dir() + "/client.out";
  std::vector<std::string> args = {PROGRAM_PATH, "-s",
                                   "127.0.0.1:" + std::to_string(daemon.Port())};
  args.insert(args.end(), flags.begin(), flags.end());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
    setenv("LD_LIBRARY_PATH", LIBRARY_DIR, 1);
    if (!freopen(output.c_str(), "w", stdout) || !freopen(output.c_str(), "a", stderr)) _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string line;
  const bool seen = daemon.WaitForLine([&](const std::string& l) { return l == expected; }, &line);
  for (int i = 0; seen && i < steady; ++i) {
    if (!daemon.WaitForLine([](const std::string&) { return true; }, &line)) {
      ADD_FAILURE() << "no frame " << i + 1 << " after the first";
      break;
    }
    EXPECT_EQ(line, expected) << "frame " << i + 1 << " after the first";
  }
  kill(pid, SIGTERM);
  int status = -1;
  waitpid(pid, &status, 0);
  std::ifstream file(output);
  std::stringstream printed;
  printed << file.rdbuf();
  const std::vector<std::string> lights = daemon.Lines();
  EXPECT_TRUE(seen) << printed.str() << daemon.Stderr()
                    << (lights.empty() ? "no output" : "last output: " + lights.back());
  ASSERT_TRUE(WIFEXITED(status)) << printed.str();
  EXPECT_EQ(WEXITSTATUS(status), 0) << printed.str();
  EXPECT_NE(printed.str().find("Connection to tiravaned opened\n"), std::string::npos);
  EXPECT_NE(printed.str().find("Exiting\n"), std::string::npos) << printed.str();
  EXPECT_EQ(printed.str().find("ERROR: "), std::string::npos) << printed.str();
}

TEST_P(WholeProgramTest, LightsShowTheirRegionsColours) {
  CXvfb xvfb(640, 480);
  ASSERT_TRUE(xvfb.Ok());
  const SMethod method = GetParam();
  ASSERT_TRUE(PaintRoot(xvfb.Name(), [&](int x, int) -> unsigned long {
    return x < method.edges[0] ? 0xff0000 : x < method.edges[1] ? 0x00ff00 : 0x0000ff;
  }));
  CDaemon daemon(CDaemon::TextConfig(3));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  std::vector<std::string> flags = {"-i", "0.05"};
  if (*method.flag != '\0') flags.push_back(method.flag);
  RunUntilLine(xvfb, daemon, flags, "out 255,0,0 0,255,0 0,0,255");
}

INSTANTIATE_TEST_SUITE_P(Methods, WholeProgramTest,
                         ::testing::Values(SMethod{"XRender", "", {213, 427}},
                                           SMethod{"XGetImage", "-x", {180, 420}}),
                         [](const ::testing::TestParamInfo<SMethod>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A letterboxed picture: orange between black bars of 90 rows at the top and the bottom of a
// 640 x 480 screen (12 rows each of the default 64 x 64 grid). The top and bottom lights take the
// outer 15 % of the height, which lies in the bars; the middle light the middle fifth.
struct SBorderCase {
  const char* name;
  const char* option;
  const char* expected;  // top, bottom, middle
};

void PrintTo(const SBorderCase& c, std::ostream* os) { *os << c.name; }

class LetterboxTest : public ::testing::TestWithParam<SBorderCase> {};

TEST_P(LetterboxTest, TopAndBottomLights) {
  CXvfb xvfb(640, 480);
  ASSERT_TRUE(xvfb.Ok());
  ASSERT_TRUE(PaintRoot(xvfb.Name(), [](int, int y) -> unsigned long {
    return y < 90 || y >= 390 ? 0x000000 : 0xff8000;
  }));
  CDaemon daemon(
      "[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 3\n"
      "[light top]\noutput = out\nleds = 0\nhscan = 0 1\nvscan = 0 0.15\n"
      "[light bottom]\noutput = out\nleds = 1\nhscan = 0 1\nvscan = 0.85 1\n"
      "[light middle]\noutput = out\nleds = 2\nhscan = 0 1\nvscan = 0.4 0.6\n");
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  RunUntilLine(xvfb, daemon, {"-i", "0.05", "-o", "gamma=1", "-o", GetParam().option},
               GetParam().expected, 10);
}

INSTANTIATE_TEST_SUITE_P(
    BlackBorder, LetterboxTest,
    ::testing::Values(SBorderCase{"On", "blackborder=0.1", "out 255,128,0 255,128,0 255,128,0"},
                      SBorderCase{"Off", "blackborder=0", "out 0,0,0 0,0,0 255,128,0"}),
    [](const ::testing::TestParamInfo<SBorderCase>& info) { return std::string(info.param.name); });

}  // namespace
