// The X server killed (SIGKILL) under the running program, against the real library and daemon:
// Xlib's own I/O-error handling ends the program, and no shared-memory segment of it is left,
// since the XRender method marks its segment for removal as soon as both sides hold it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "daemon.h"
#include "readfile.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

struct SMethod {
  const char* name;
  const char* flag;  // empty for the default method
  size_t segments;   // the method's shared-memory segments while it runs
};

void PrintTo(const SMethod& m, std::ostream* os) { *os << m.name; }

// Waits (bounded) until the segments that pid created are gone; the count still present.
size_t SegmentsLeft(pid_t pid) {
  for (int i = 0; i < 200 && !SegmentsCreatedBy(pid).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return SegmentsCreatedBy(pid).size();
}

class XServerKilledTest : public ::testing::TestWithParam<SMethod> {};

TEST_P(XServerKilledTest, ProgramEndsAndLeavesNoSegment) {
  CXvfb xvfb(640, 480);
  ASSERT_TRUE(xvfb.Ok());
  ASSERT_TRUE(PaintRoot(xvfb.Name(), [](int, int) { return 0x00ff00ul; }));
  CDaemon daemon(CDaemon::TextConfig(2));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();

  const std::string log = daemon.Dir() + "/client.log";
  std::vector<std::string> args = {PROGRAM_PATH, "-s", "127.0.0.1:" + std::to_string(daemon.Port()),
                                   "-i", "0.02"};
  if (*GetParam().flag != '\0') args.push_back(GetParam().flag);
  CChildProcess client(args, {"DISPLAY=" + xvfb.Name()}, log);
  ASSERT_TRUE(client.Ok());

  // The screen's green in the output: the grabber runs, its segment is set up.
  ASSERT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out 0,255,0 0,255,0"; }))
      << ReadFile(log) << daemon.Stderr();
  // Proof that the check below sees the program's segments.
  ASSERT_EQ(SegmentsCreatedBy(client.Pid()).size(), GetParam().segments);

  ASSERT_EQ(kill(xvfb.Pid(), SIGKILL), 0);
  const int status = client.Wait(20000);
  if (status == -1) client.Signal(SIGKILL);
  ASSERT_NE(status, -1) << "still running after the X server died\n" << ReadFile(log);
  // Xlib's default handler reports the lost connection and exits with status 1.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << ReadFile(log);
  EXPECT_EQ(WEXITSTATUS(status), 1) << ReadFile(log);
  EXPECT_EQ(SegmentsLeft(client.Pid()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Methods, XServerKilledTest,
                         ::testing::Values(SMethod{"XRender", "", 1},
                                           SMethod{"XGetImage", "-x", 0}),
                         [](const ::testing::TestParamInfo<SMethod>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
