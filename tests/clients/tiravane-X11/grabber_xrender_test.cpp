// gtest before any X header: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "fakelibrary.h"
#include "grabber-xrender.h"
#include "handlers.h"
#include "screenhelpers.h"
#include "xvfb.h"

namespace {

// The Xvfb that PATH finds now.
std::string XvfbPath() {
  FILE* which = popen("command -v Xvfb", "r");
  char line[4096] = "";
  if (which != nullptr) {
    if (fgets(line, sizeof(line), which) == nullptr) line[0] = '\0';
    pclose(which);
  }
  std::string found = line;
  while (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

// 8 x 8 solid blocks of distinct colours over the whole screen.
SColour BlockColour(int column, int row) {
  return {30 * column + 10, 30 * row + 10, 8 * column + row};
}

std::function<unsigned long(int, int)> Blocks(int width, int height) {
  return [=](int x, int y) {
    const SColour c = BlockColour(x * 8 / width, y * 8 / height);
    return static_cast<unsigned long>(c.red << 16 | c.green << 8 | c.blue);
  };
}

class XRenderTest : public ::testing::Test {
 protected:
  void Start(int width, int height, const std::vector<std::string>& extra = {}) {
    m_xvfb.reset(new CXvfb(width, height, 24, extra));
    ASSERT_TRUE(m_xvfb->Ok());
    setenv("DISPLAY", m_xvfb->Name().c_str(), 1);
    XSetErrorHandler(HandleXError);
  }
  CGrabberXRender* Make(int gridsize) {
    m_grabber.reset(new CGrabberXRender(m_fake.Handle(), &m_fake.m_stop, false));
    m_grabber->SetGridSize(gridsize);
    m_grabber->SetInterval(0.001);
    return m_grabber.get();
  }

  std::unique_ptr<CXvfb> m_xvfb;
  CFakeLibrary m_fake;
  std::unique_ptr<CGrabberXRender> m_grabber;
};

// The scale goes in as the plain integers W, H, N (not W/N in 16.16), which keeps it exact.
TEST(ScaleTransformTest, DiagonalHoldsThePlainSizes) {
  XTransform transform;
  memset(&transform, 0x55, sizeof(transform));
  SetScaleTransform(&transform, 1920, 1080, 64);
  for (int row = 0; row < 3; row++)
    for (int column = 0; column < 3; column++)
      EXPECT_EQ(transform.matrix[row][column], row != column ? 0
                                               : row == 0    ? 1920
                                               : row == 1    ? 1080
                                                             : 64);
}

// Every grid point of a 64 x 64 grid lies at least 8 screen pixels inside one block, so the
// bilinear filter gives the block's exact colour: grid (x, y) shows block (x / 8, y / 8).
TEST_F(XRenderTest, ScalesTheWholeScreenToTheGrid) {
  Start(1920, 1080);
  ASSERT_TRUE(PaintRoot(m_xvfb->Name(), Blocks(1920, 1080)));
  CGrabberXRender* grabber = Make(64);
  m_fake.m_stopafter = 2;
  ASSERT_TRUE(grabber->Setup()) << grabber->GetError();
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");
  EXPECT_EQ(m_fake.m_scanranges, (std::vector<std::pair<int, int>>{{64, 64}}));
  ASSERT_EQ(m_fake.m_frames.size(), 2u);
  for (const Frame& frame : m_fake.m_frames) {
    ASSERT_EQ(frame.size(), 64u * 64);
    for (const auto& [p, colour] : frame)
      ASSERT_EQ(colour, BlockColour(p.first / 8, p.second / 8)) << p.first << "," << p.second;
  }
  EXPECT_EQ(m_fake.m_badcalls, 0);
}

// After the shrink to 960 x 540 the grid covers the top-left 4 x 4 blocks only.
TEST_F(XRenderTest, FollowsAShrinkingScreen) {
  Start(1920, 1080);
  ASSERT_TRUE(PaintRoot(m_xvfb->Name(), Blocks(1920, 1080)));
  CGrabberXRender* grabber = Make(64);
  m_fake.m_stopafter = 3;
  bool resized = false;
  m_fake.m_onframe = [&](int frames) {
    if (frames == 1) resized = ResizeScreen(m_xvfb->Name(), 960, 540);
  };
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");
  ASSERT_TRUE(resized);
  ASSERT_EQ(m_fake.m_frames.size(), 3u);
  for (int i = 1; i < 3; i++) {
    ASSERT_EQ(m_fake.m_frames[i].size(), 64u * 64);
    for (const auto& [p, colour] : m_fake.m_frames[i])
      ASSERT_EQ(colour, BlockColour(p.first / 16, p.second / 16)) << p.first << "," << p.second;
  }
}

TEST_F(XRenderTest, StopMidFrameSendsThePixelsRead) {
  Start(640, 480);
  CGrabberXRender* grabber = Make(64);
  m_fake.m_stopafter = 100;
  m_fake.m_onpixel = [&](int x, int y) {
    if (x == 10 && y == 5) m_fake.m_stop = true;
  };
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "");
  ASSERT_EQ(m_fake.m_frames.size(), 1u);
  EXPECT_EQ(m_fake.m_frames[0].size(), 5u * 64 + 11);
}

TEST_F(XRenderTest, FailedSendEndsThePassWithTheLibraryText) {
  Start(640, 480);
  CGrabberXRender* grabber = Make(16);
  m_fake.m_failafter = 2;
  m_fake.m_errortext = "daemon went away";
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(grabber->GetError(), "daemon went away");
  EXPECT_EQ(m_fake.m_frames.size(), 2u);
}

struct SMissing {
  const char* extension;
  const char* error;
};

void PrintTo(const SMissing& c, std::ostream* os) { *os << c.extension; }

class MissingExtensionTest : public XRenderTest, public ::testing::WithParamInterface<SMissing> {};

TEST_P(MissingExtensionTest, SetupFailsAndMakesNothing) {
  Start(320, 240, {"-extension", GetParam().extension});
  Display* observer = XOpenDisplay(m_xvfb->Name().c_str());
  ASSERT_NE(observer, nullptr);
  const int clients = CountServerClients(observer);
  {
    CGrabberXRender* grabber = Make(64);
    EXPECT_FALSE(grabber->Setup());
    EXPECT_EQ(grabber->GetError(), GetParam().error);
    EXPECT_EQ(SegmentsCreatedBy(getpid()).size(), 0u);
    m_grabber.reset();
  }
  XSync(observer, False);
  EXPECT_EQ(CountServerClients(observer), clients);
  XCloseDisplay(observer);
}

INSTANTIATE_TEST_SUITE_P(
    Extensions, MissingExtensionTest,
    ::testing::Values(SMissing{"RENDER", "XRender extension not found"},
                      SMissing{"MIT-SHM", "Shared memory extension not supported"}),
    [](const ::testing::TestParamInfo<SMissing>& info) {
      return std::string(info.param.extension == std::string("RENDER") ? "RENDER" : "MITSHM");
    });

TEST_F(XRenderTest, GridTooLargeForTheServerFailsSetup) {
  Start(320, 240);
  struct {
    int gridsize;
    const char* error;
  } cases[] = {
      {40000, "Grid size 40000 is larger than the X server's limit of 32767"},
      // A side at the limit is allowed; its image is what is too large.
      {32767, "Grid size 32767 needs an image of 4294705156 bytes, more than an X image can hold"},
      {30000, "Grid size 30000 needs an image of 3600000000 bytes, more than an X image can hold"},
  };
  for (const auto& c : cases) {
    CGrabberXRender* grabber = Make(c.gridsize);
    EXPECT_FALSE(grabber->Setup());
    EXPECT_EQ(grabber->GetError(), c.error);
    m_grabber.reset();
  }
  EXPECT_EQ(SegmentsCreatedBy(getpid()).size(), 0u);
}

// An X server in an IPC namespace of its own cannot attach our segment: the set-up fails with a
// clear text and frees what it made. A wrapper named Xvfb, first on PATH, starts the real one
// through unshare.
TEST(XRenderAttachTest, RefusedAttachFailsSetupCleanly) {
  if (system("unshare -i true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unshare -i here";
  char folder[] = "/tmp/grabbertest-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string wrapper = std::string(folder) + "/Xvfb";
  {
    std::ofstream script(wrapper);
    script << "#!/bin/sh\nexec unshare -i \"" << XvfbPath() << "\" \"$@\"\n";
  }
  chmod(wrapper.c_str(), 0700);
  const std::string path = getenv("PATH");
  setenv("PATH", (std::string(folder) + ":" + path).c_str(), 1);
  CXvfb xvfb(320, 240);
  setenv("PATH", path.c_str(), 1);
  unlink(wrapper.c_str());
  rmdir(folder);
  ASSERT_TRUE(xvfb.Ok());
  setenv("DISPLAY", xvfb.Name().c_str(), 1);
  XSetErrorHandler(HandleXError);

  CFakeLibrary fake;
  {
    CGrabberXRender grabber(fake.Handle(), &fake.m_stop, false);
    grabber.SetGridSize(16);
    grabber.SetInterval(0.001);
    EXPECT_FALSE(grabber.Setup());
    EXPECT_EQ(grabber.GetError(), "The X server could not attach the shared memory segment");
  }
  EXPECT_EQ(SegmentsCreatedBy(getpid()).size(), 0u);
}

// While the grabber runs, its segment is already marked for removal, so no segment outlives the
// process, killed or not.
TEST_F(XRenderTest, SegmentIsMarkedForRemovalWhileRunning) {
  Start(320, 240);
  CGrabberXRender* grabber = Make(16);
  int marked = 0, unmarked = 0;
  m_fake.m_onframe = [&](int) {
    for (const shmid_ds& segment : SegmentsCreatedBy(getpid()))
      (segment.shm_perm.mode & SHM_DEST ? marked : unmarked)++;
  };
  ASSERT_TRUE(grabber->Setup());
  EXPECT_TRUE(grabber->Run());
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(unmarked, 0);
}

TEST_F(XRenderTest, KilledProcessLeavesNoSegment) {
  Start(320, 240);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CGrabberXRender grabber(m_fake.Handle(), &m_fake.m_stop, false);
    grabber.SetGridSize(16);
    grabber.SetInterval(0.001);
    m_fake.m_onframe = [](int) { raise(SIGKILL); };
    if (grabber.Setup()) grabber.Run();
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The X server detaches once it sees the connection close; wait for that, bounded.
  auto present = [&] { return SegmentsCreatedBy(child).size(); };
  for (int i = 0; i < 100 && present() > 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(present(), 0u);
}

}  // namespace
