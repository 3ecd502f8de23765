// The control state inside the daemon's loop, in this process: changes through the inbox as the
// web server's threads make them, read back from a real text output. The lamp's colour goes
// through the output's colour steps, brightness acts on them at once, off shows black.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "readfile.h"
#include "server.h"
#include "tempdir.h"

namespace {

class CLoop {
 public:
  // listener, when given, hears of every change, on the loop's thread.
  explicit CLoop(const std::string& config, CControlState::Listener listener = nullptr) {
    SConfig parsed;
    std::string error;
    const std::string text =
        "[daemon]\nfade = 0.05\n[output out]\ntype = text\nfile = " + m_dir.Path() +
        "/out.txt\nleds = 2\n" + config +
        "[light a]\noutput = out\nleds = 0-1\nhscan = 0 1\nvscan = 0 1\n";
    EXPECT_TRUE(ParseConfig(text, "test.conf", parsed, error)) << error;
    EXPECT_TRUE(m_server.Setup(parsed, "test.conf", error)) << error;
    EXPECT_TRUE(m_server.Listen("127.0.0.1", 0, error)) << error;
    if (listener) m_server.AddControlListener(std::move(listener));
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    m_thread = std::thread([this, mask] { m_server.Run(&m_stop, mask); });
  }
  ~CLoop() {
    m_stop = 1;
    // A request wakes the loop, which then sees the stop; the reply may never come.
    m_server.Inbox()->Submit({});
    m_thread.join();
    m_server.Shutdown();
  }

  CServer& Server() { return m_server; }
  SControlReply Change(const SControlChange& change) {
    SControlRequest request;
    request.kind = SControlRequest::Kind::Change;
    request.change = change;
    return m_server.Inbox()->Submit(request).get();
  }
  // Waits (bounded) for the text output's last line to be line.
  bool WaitForLast(const std::string& line) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end;) {
      if (Last() == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string Last() const {
    std::istringstream text(ReadFile(m_dir.Path() + "/out.txt"));
    std::string line, last;
    while (std::getline(text, line))
      if (!text.eof()) last = line;
    return last;
  }

 private:
  CTempDir m_dir;
  CServer m_server;
  volatile sig_atomic_t m_stop = 0;
  std::thread m_thread;
};

SControlChange Lamp(SColour colour) {
  SControlChange change;
  change.mode = ControlMode::Colour;
  change.colour = colour;
  return change;
}

TEST(LoopControlTest, LampBrightnessAndOffOnARealOutput) {
  CLoop loop("white = 1 1 0.5\n");
  ASSERT_TRUE(loop.WaitForLast("out 0,0,0 0,0,0")) << loop.Last();
  SControlReply reply = loop.Change(Lamp({200, 100, 40}));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.control.mode, ControlMode::Colour);
  // Through the fade, then the output's own steps (its white balance).
  EXPECT_TRUE(loop.WaitForLast("out 200,100,20 200,100,20")) << loop.Last();

  SControlChange dim;
  dim.brightness = 0.5;
  EXPECT_EQ(loop.Change(dim).control.brightness, 0.5);
  EXPECT_TRUE(loop.WaitForLast("out 100,50,10 100,50,10")) << loop.Last();

  SControlChange off;
  off.on = false;
  EXPECT_FALSE(loop.Change(off).control.on);
  EXPECT_TRUE(loop.WaitForLast("out 0,0,0 0,0,0")) << loop.Last();

  SControlChange on;
  on.on = true;
  SControlRequest read;
  EXPECT_EQ(ControlSummary(loop.Change(on).control), "on, brightness 50%, lamp #c86428");
  EXPECT_EQ(loop.Server().Inbox()->Submit(read).get().control.on, true);
  EXPECT_TRUE(loop.WaitForLast("out 100,50,10 100,50,10")) << loop.Last();
}

// An identify pattern through the inbox: above the lamp while it runs, the lamp again after it.
TEST(LoopControlTest, APatternShowsAboveTheLightsUntilItEnds) {
  CLoop loop("");
  loop.Change(Lamp({10, 20, 30}));
  ASSERT_TRUE(loop.WaitForLast("out 10,20,30 10,20,30")) << loop.Last();
  SControlRequest request;
  request.kind = SControlRequest::Kind::Pattern;
  request.pattern = {"led", "out", 1, {}};
  SControlReply reply = loop.Server().Inbox()->Submit(request).get();
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_TRUE(loop.WaitForLast("out 0,0,0 255,255,255")) << loop.Last();
  // The lights wait for the pattern's end.
  loop.Change(Lamp({40, 50, 60}));
  request.pattern = {"led", "out", 2, {}};
  reply = loop.Server().Inbox()->Submit(request).get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "led: a whole number from 0 to 1, an LED of output out");
  EXPECT_EQ(loop.Last(), "out 0,0,0 255,255,255");
  request.pattern = {"off", {}, {}, {}};
  EXPECT_TRUE(loop.Server().Inbox()->Submit(request).get().ok);
  EXPECT_TRUE(loop.WaitForLast("out 40,50,60 40,50,60")) << loop.Last();
}

TEST(LoopControlTest, ListenersHearChangesAndAStoppedLoopRefuses) {
  std::vector<SControl> heard;
  std::shared_ptr<CControlInbox> inbox;
  {
    CLoop loop("", [&heard](const SControl& c) { heard.push_back(c); });
    inbox = loop.Server().Inbox();
    loop.Change(Lamp({1, 2, 3}));
  }
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].colour, (SColour{1, 2, 3}));
  const SControlReply refused = inbox->Submit({}).get();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "the daemon is stopping");
}

}  // namespace
