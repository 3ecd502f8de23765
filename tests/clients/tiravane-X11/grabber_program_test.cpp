// The whole program against the real light-client library and daemon: a screen of three
// coloured columns must reach the daemon's text output as three lights of those colours, with
// either capture method; the lights at the edges of a letterboxed picture show the picture
// when the library leaves out the black bars; and a strip of 100 LEDs round a screen with a
// colour along each edge, configured as a layout, shows every LED its part of the frame. Against a
// stand-in daemon that refuses every frame the program waits 10 s before each new attempt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "daemon.h"
#include "forkchild.h"
#include "readfile.h"
#include "rigconfig.h"
#include "screenhelpers.h"
#include "scriptedpeer.h"
#include "tempdir.h"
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

// Runs the program with args on the display until the daemon's text output shows a line that
// matches and then steady more such lines (bounded), then stops it and checks that it ended
// cleanly.
void RunUntilLine(const CXvfb& xvfb, CDaemon& daemon, const std::vector<std::string>& flags,
                  const std::function<bool(const std::string&)>& matches, int steady = 0) {
  const std::string output = daemon.Dir() + "/client.out";
  std::vector<std::string> args = {PROGRAM_PATH, "-s",
                                   "127.0.0.1:" + std::to_string(daemon.Port())};
  args.insert(args.end(), flags.begin(), flags.end());
  const pid_t pid = ForkChild();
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
  const bool seen = daemon.WaitForLine(matches, &line);
  for (int i = 0; seen && i < steady; ++i) {
    if (!daemon.WaitForLine([](const std::string&) { return true; }, &line)) {
      ADD_FAILURE() << "no frame " << i + 1 << " after the first";
      break;
    }
    EXPECT_TRUE(matches(line)) << line << ": frame " << i + 1 << " after the first";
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

void RunUntilLine(const CXvfb& xvfb, CDaemon& daemon, const std::vector<std::string>& flags,
                  const std::string& expected, int steady = 0) {
  RunUntilLine(
      xvfb, daemon, flags, [&](const std::string& l) { return l == expected; }, steady);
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

namespace {

// The rig on a text output that the test reads back.
const char kRig[] = "[output wall]\ntype = text\nfile = @DIR@/out.txt\nleds = 100\n" RIG_LAYOUT;

constexpr int kGrid = 64;  // the client's default grid for its default method
using Rgb = std::array<int, 3>;
enum Edge { kTop, kRight, kBottom, kLeft };
const Rgb kEdgeColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};

// The picture, one colour per grid cell: each cell takes the colour of its nearest edge. Cells of
// the picture match the client's grid, so every sample is one cell's colour.
Edge EdgeOfCell(int x, int y) {
  const int distances[] = {y, kGrid - 1 - x, kGrid - 1 - y, x};
  return Edge(std::min_element(std::begin(distances), std::end(distances)) - distances);
}

struct SSlot {
  Edge edge;
  int index, count;  // slot index along the edge, left to right or top to bottom
};

// Where LED i of the rig sits, written out from the strip's description.
SSlot RigSlot(int i) {
  if (i < 16) return {kBottom, 15 - i, 32};
  if (i < 34) return {kLeft, 33 - i, 18};
  if (i < 66) return {kTop, i - 34, 32};
  if (i < 84) return {kRight, i - 66, 18};
  return {kBottom, 115 - i, 32};
}

// The mean colour of the cells whose centres lie in the slot's region (0.1 deep).
Rgb ExpectedColour(const SSlot& slot) {
  double hstart = 0, hend = 1, vstart = 0, vend = 1;
  const double a = double(slot.index) / slot.count, b = double(slot.index + 1) / slot.count;
  switch (slot.edge) {
    case kTop:
      hstart = a, hend = b, vend = 0.1;
      break;
    case kBottom:
      hstart = a, hend = b, vstart = 0.9;
      break;
    case kLeft:
      vstart = a, vend = b, hend = 0.1;
      break;
    case kRight:
      vstart = a, vend = b, hstart = 0.9;
      break;
  }
  auto in = [](int cell, double start, double end) {
    const double centre = (cell + 0.5) / kGrid;
    return centre >= start && centre < end;
  };
  Rgb sum = {0, 0, 0};
  int n = 0;
  for (int y = 0; y < kGrid; y++)
    for (int x = 0; x < kGrid; x++) {
      if (!in(x, hstart, hend) || !in(y, vstart, vend)) continue;
      for (int c = 0; c < 3; c++) sum[c] += kEdgeColours[EdgeOfCell(x, y)][c];
      n++;
    }
  for (int& c : sum) c = int(std::lround(double(c) / n));
  return sum;
}

TEST(RigProgramTest, EveryLedShowsItsPartOfTheFrame) {
  CXvfb xvfb(640, 360);
  ASSERT_TRUE(xvfb.Ok());
  ASSERT_TRUE(PaintRoot(xvfb.Name(), [](int x, int y) -> unsigned long {
    const Rgb& c = kEdgeColours[EdgeOfCell(x * kGrid / 640, y * kGrid / 360)];
    return (unsigned long)(c[0]) << 16 | c[1] << 8 | c[2];
  }));
  CDaemon daemon(kRig);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();

  std::vector<Rgb> expected;
  int pure = 0;
  for (int i = 0; i < 100; i++) {
    expected.push_back(ExpectedColour(RigSlot(i)));
    pure += expected.back() == kEdgeColours[RigSlot(i).edge];
  }
  // Only the five LEDs at each corner whose regions reach into the next edge see a mix.
  EXPECT_EQ(pure, 80);

  // Means are rounded once by the library and once here.
  std::string mismatch;
  auto matches = [&](const std::string& line) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    mismatch.clear();
    for (int i = 0; i < 100; i++) {
      Rgb got;
      char comma;
      if (!(in >> got[0] >> comma >> got[1] >> comma >> got[2])) return false;
      bool near = true;
      for (int c = 0; c < 3; c++) near = near && std::abs(got[c] - expected[i][c]) <= 1;
      if (!near)
        mismatch += " LED " + std::to_string(i) + ": " + std::to_string(got[0]) + "," +
                    std::to_string(got[1]) + "," + std::to_string(got[2]) + " for " +
                    std::to_string(expected[i][0]) + "," + std::to_string(expected[i][1]) + "," +
                    std::to_string(expected[i][2]) + ";";
    }
    return mismatch.empty();
  };
  RunUntilLine(xvfb, daemon, {"-i", "0.05", "-o", "gamma=1"}, matches);
  EXPECT_EQ(mismatch, "");
}

}  // namespace

namespace {

// Takes every connection and refuses every frame, as a daemon whose lights no longer match the
// client's would.
std::string RefuseFrames(const std::string& line) {
  if (line == "hello 1") return "hello tiravaned 1\n";
  if (line == "lights") return "lights 1\nlight l0 0 1 0 1\n";
  if (line.compare(0, 9, "priority ") == 0) return "ok\n";
  return "error rgb needs 1 triples, got 6 values\n";
}

// The first frame refused: one ERROR line, then the wait as after a refused connect, not a new
// attempt at once. The stand-in serves one connection; a second one would hang in its hello.
TEST(RefusedFramesProgramTest, TheFirstFrameRefusedWaitsBeforeTheNextAttempt) {
  CXvfb xvfb(64, 48);
  ASSERT_TRUE(xvfb.Ok());
  CScriptedPeer daemon(RefuseFrames);
  ASSERT_TRUE(daemon.Ok());
  CTempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string output = folder.Path() + "/client.out";
  std::vector<std::string> args = {PROGRAM_PATH, "-s", "127.0.0.1:" + std::to_string(daemon.Port()),
                                   "-u", "2"};
  const pid_t pid = ForkChild();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
    setenv("LD_LIBRARY_PATH", LIBRARY_DIR, 1);
    // One open file for both streams, so that their lines keep their order.
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::string waiting = "Waiting 10 seconds before trying again\n";
  // Bounded: the line comes within a frame or two.
  for (int i = 0; i < 3000 && ReadFile(output).find(waiting) == std::string::npos; i++)
    usleep(10000);
  kill(pid, SIGINT);
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_EQ(ReadFile(output),
            "Gamma not set, using 2.2 since this is default for video\n"
            "Connecting to tiravaned\n"
            "Connection to tiravaned opened\n"
            "ERROR: tiravaned at 127.0.0.1:" +
                std::to_string(daemon.Port()) +
                " refused the frame: rgb needs 1 triples, got 6 values\n" + waiting +
                "caught SIGINT\nExiting\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
