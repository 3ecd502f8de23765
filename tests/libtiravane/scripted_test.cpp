// libtiravane.so through its C ABI against a stand-in daemon whose replies the test writes, for
// what the real daemon never sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "scriptedpeer.h"
#include "tiravane.h"

namespace {

constexpr int kTimeoutUs = 2000000;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(ClientScripted, RepliesEndingInCarriageReturnAndNewlineAreTakenWhole) {
  CScriptedPeer peer([](const std::string& line) -> std::string {
    if (line == "hello 1") return "hello tiravaned 1\r\n";
    if (line == "lights") return "lights 2\r\nlight a 0 0.5 0 1\r\nlight b 0.5 1 0 1\r\n";
    if (line == "ping") return "ok 1\r\n";
    if (StartsWith(line, "rgb 1 ") || StartsWith(line, "priority ")) return "ok\r\n";
    return "error unexpected " + line + "\r\n";
  });
  ASSERT_TRUE(peer.Ok());
  void* h = tiravane_init();
  ASSERT_TRUE(tiravane_connect(h, "127.0.0.1", peer.Port(), kTimeoutUs)) << tiravane_geterror(h);
  ASSERT_EQ(tiravane_getnrlights(h), 2);
  EXPECT_STREQ(tiravane_getlightname(h, 0), "a");
  EXPECT_STREQ(tiravane_getlightname(h, 1), "b");
  EXPECT_TRUE(tiravane_setpriority(h, 7)) << tiravane_geterror(h);
  int used = -1;
  EXPECT_TRUE(tiravane_sendrgb(h, 1, &used)) << tiravane_geterror(h);
  EXPECT_EQ(used, 1);
  tiravane_destroy(h);
}

// A stand-in with one light that keeps the last frame it was sent.
class CFrameRecorder {
 public:
  CFrameRecorder()
      : m_peer([this](const std::string& line) -> std::string {
          if (line == "hello 1") return "hello tiravaned 1\n";
          if (line == "lights") return "lights 1\nlight all 0 1 0 1\n";
          std::lock_guard<std::mutex> lock(m_mutex);
          m_last = line;
          return "ok\n";
        }) {}
  int Port() const { return m_peer.Port(); }
  std::string Last() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
  }

 private:
  std::mutex m_mutex;
  std::string m_last;
  CScriptedPeer m_peer;  // last: it serves on a thread until it is gone
};

// Sends one frame of one colour on a 1 x 1 grid and returns the line the stand-in got.
std::string Frame(void* h, CFrameRecorder& recorder, int value) {
  int rgb[3] = {value, value, value};
  tiravane_addpixelxy(h, 0, 0, rgb);
  if (!tiravane_sendrgb(h, 1, nullptr)) return tiravane_geterror(h);
  return recorder.Last();
}

int Red(const std::string& frame) {
  int r = -1, g, b;
  return std::sscanf(frame.c_str(), "rgb 1 %d %d %d", &r, &g, &b) == 3 ? r : -1;
}

TEST(ClientScripted, SmoothingStartsAtTheFirstFrameOfEachConnectionAndFollowsTheTimeBetweenFrames) {
  CFrameRecorder recorder;
  void* h = tiravane_init();
  ASSERT_TRUE(tiravane_setoption(h, -1, "smoothing 60000"));
  ASSERT_TRUE(tiravane_connect(h, "127.0.0.1", recorder.Port(), kTimeoutUs))
      << tiravane_geterror(h);
  tiravane_setscanrange(h, 1, 1);
  // The first frame shows the picture as it is: nothing to fade from.
  EXPECT_EQ(Frame(h, recorder, 255), "rgb 1 255 255 255");
  // A minute's time constant: the next frame, a moment later, has hardly moved towards black.
  EXPECT_GE(Red(Frame(h, recorder, 0)), 250);
  // A reconnect starts again: its first frame does not fade up from black.
  CFrameRecorder next;
  ASSERT_TRUE(tiravane_connect(h, "127.0.0.1", next.Port(), kTimeoutUs)) << tiravane_geterror(h);
  EXPECT_EQ(Frame(h, next, 255), "rgb 1 255 255 255");
  // A millisecond's: frames that follow reach black as the time between them adds up.
  ASSERT_TRUE(tiravane_setoption(h, -1, "smoothing 1"));
  int red = 255;
  for (int i = 0; i < 100000 && red > 0; i++) red = Red(Frame(h, next, 0));
  EXPECT_EQ(red, 0);
  tiravane_destroy(h);
}

}  // namespace
