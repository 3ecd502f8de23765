// libtiravane.so against the real tiravaned over loopback, through the public C ABI.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "daemon.h"
#include "listener.h"
#include "tiravane.h"

namespace {

// Two seconds, in microseconds. Tests that expect a time-out pass 300000 instead, so they wait a
// fraction of a second.
constexpr int kTimeoutUs = 2000000;

// One library handle, destroyed with the test.
class CHandle {
 public:
  // The result isn't checked here: tiravane_connect fails on a null handle, as
  // NullHandlesFailQuietly shows, so a failed init surfaces at a test's first connect.
  CHandle() : m_handle(tiravane_init()) {}
  ~CHandle() { tiravane_destroy(m_handle); }
  // A copy would own the same pointer and destroy it a second time.
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;
  void* Get() const { return m_handle; }
  // Copies the text into a string, so == compares characters rather than pointers, and a later
  // call on the handle can't change an error already fetched.
  std::string Error() const { return tiravane_geterror(m_handle); }

 private:
  void* m_handle;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Fills the whole grid with one colour and sends it.
int SendColour(const CHandle& h, int size, int r, int g, int b, int sync = 1, int* used = nullptr) {
  int rgb[3] = {r, g, b};
  // size must match the width and height the caller gave tiravane_setscanrange: pixels outside
  // that range are dropped, and a smaller square would leave part of the grid without colour.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) tiravane_addpixelxy(h.Get(), x, y, rgb);
  }
  return tiravane_sendrgb(h.Get(), sync, used);
}

// Fills one row of width pixels with grey level v and sends it with sync.
int SendColourRow(const CHandle& h, int width, int v, int* used) {
  int rgb[3] = {v, v, v};
  // Only y = 0 is filled, so the caller sets a scan range of height 1.
  for (int x = 0; x < width; ++x) tiravane_addpixelxy(h.Get(), x, 0, rgb);
  return tiravane_sendrgb(h.Get(), 1, used);
}

// Lights left, right, top and centre on one text output, one LED each.
const char kLayout[] =
    "[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 4\n"
    "[light left]\noutput = out\nleds = 0\nhscan = 0 0.25\nvscan = 0 1\n"
    "[light right]\noutput = out\nleds = 1\nhscan = 0.75 1\nvscan = 0 1\n"
    "[light top]\noutput = out\nleds = 2\nhscan = 0 1\nvscan = 0 0.25\n"
    "[light centre]\noutput = out\nleds = 3\nhscan = 0.25 0.75\nvscan = 0.25 0.75\n";

TEST(ClientDaemon, ConnectsAndListsTheLights) {
  CDaemon daemon(kLayout);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  for (const char* address : {"127.0.0.1", "localhost"}) {
    CHandle h;
    ASSERT_TRUE(tiravane_connect(h.Get(), address, daemon.Port(), kTimeoutUs)) << h.Error();
    // ASSERT, because with fewer lights a name below would be null, and comparing a null char
    // pointer with a std::string is undefined.
    ASSERT_EQ(tiravane_getnrlights(h.Get()), 4);
    const std::vector<std::string> names = {"left", "right", "top", "centre"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tiravane_getlightname(h.Get(), i), names[i]);
    EXPECT_EQ(tiravane_getlightname(h.Get(), 4), nullptr);
    EXPECT_EQ(tiravane_getlightname(h.Get(), -1), nullptr);
    EXPECT_TRUE(tiravane_setpriority(h.Get(), 0)) << h.Error();
    EXPECT_TRUE(tiravane_setpriority(h.Get(), 255)) << h.Error();
    // Both ends of the range, 0 and 255, are accepted above; 256 is the first value refused.
    EXPECT_FALSE(tiravane_setpriority(h.Get(), 256));
    EXPECT_EQ(h.Error(), "priority 256 is out of range 0 to 255");
    // Starts at -1, which is neither answer, so the 0 below proves that ping wrote it. It is 0
    // because this client hasn't sent a frame yet.
    int used = -1;
    EXPECT_TRUE(tiravane_ping(h.Get(), &used)) << h.Error();
    EXPECT_EQ(used, 0);
  }
}

TEST(ClientDaemon, RegionMeansReachTheLights) {
  CDaemon daemon(kLayout);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle h;
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), kTimeoutUs)) << h.Error();
  // On 4 x 4: left is column 0, right column 3, top row 0, centre the middle 2 x 2.
  tiravane_setscanrange(h.Get(), 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Red grows with the column, green with the row, and blue marks the diagonal, so swapped
      // axes or a wrong edge change a mean. Column 0 has red 0, green (0 + 40 + 80 + 120) / 4 = 60
      // and blue 255 / 4 = 63.75.
      int rgb[3] = {40 * x, 40 * y, x == y ? 255 : 0};
      tiravane_addpixelxy(h.Get(), x, y, rgb);
    }
  }
  // Pixels outside the grid must be dropped. Clamped to the edge instead, the first would brighten
  // right and top, the second left and top.
  int outside[3] = {255, 255, 255};
  tiravane_addpixelxy(h.Get(), 4, 0, outside);
  tiravane_addpixelxy(h.Get(), 0, -1, outside);
  ASSERT_TRUE(tiravane_sendrgb(h.Get(), 1, nullptr)) << h.Error();
  // left (0, 60, 64) rounds 63.75 up; right (120, 60, 64); top (60, 0, 64); centre (60, 60, 128).
  std::string line;
  EXPECT_TRUE(daemon.WaitForLine(
      [](const std::string& l) { return l == "out 0,60,64 120,60,64 60,0,64 60,60,128"; }, &line))
      << (daemon.Lines().empty() ? "" : daemon.Lines().back());
}

TEST(ClientDaemon, ManyLightsTakeABrightFrame) {
  // The frame's line is longer than 64 KiB: both sides must size their limit by the lights.
  const int lights = 6000;
  CDaemon daemon(CDaemon::TextConfig(lights));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle h;
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), kTimeoutUs)) << h.Error();
  ASSERT_EQ(tiravane_getnrlights(h.Get()), lights);
  // One row with a column for each light, the shape SendColourRow fills.
  tiravane_setscanrange(h.Get(), lights, 1);
  int used = -1;
  ASSERT_TRUE(SendColourRow(h, lights, 255, &used)) << h.Error();
  EXPECT_EQ(used, 1);
  // Each light adds 12 characters, so the line has 3 + 6000 * 12 = 72003, above the 65536 of 64
  // KiB.
  std::string shown = "out";
  for (int i = 0; i < lights; i++) shown += " 255,255,255";
  EXPECT_TRUE(daemon.WaitForLine([&shown](const std::string& l) { return l == shown; }));
}

TEST(ClientDaemon, OptionsShapeTheColoursSent) {
  CDaemon daemon(CDaemon::TextConfig(3));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle h;
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), kTimeoutUs)) << h.Error();
  tiravane_setscanrange(h.Get(), 3, 3);
  // Index -1 sets the option on all lights. The next two calls each add an option to one light, so
  // light 2 ends up with both saturation 0 and gamma 2.
  ASSERT_TRUE(tiravane_setoption(h.Get(), -1, "saturation 0")) << h.Error();
  ASSERT_TRUE(tiravane_setoption(h.Get(), 1, "use off")) << h.Error();
  ASSERT_TRUE(tiravane_setoption(h.Get(), 2, "gamma 2")) << h.Error();
  const char* value = nullptr;
  ASSERT_TRUE(tiravane_getoption(h.Get(), 2, "gamma", &value)) << h.Error();
  EXPECT_STREQ(value, "2");
  ASSERT_TRUE(tiravane_getoption(h.Get(), 0, "saturation", &value)) << h.Error();
  EXPECT_STREQ(value, "0");
  // Light 0 is still on: the option set for light 1 alone hasn't reached its neighbour.
  ASSERT_TRUE(tiravane_getoption(h.Get(), 0, "use", &value)) << h.Error();
  EXPECT_STREQ(value, "on");

  EXPECT_FALSE(tiravane_setoption(h.Get(), 3, "gamma 2"));
  EXPECT_EQ(h.Error(), "light 3 doesn't exist, there are 3 lights");
  // -1 is accepted for setting but not for reading, where one light has to be named.
  EXPECT_FALSE(tiravane_getoption(h.Get(), -1, "gamma", &value));
  // The newline would split the option in two for a reader that works by lines. The whole option
  // is refused, so light 1 must still be off in the frame below.
  EXPECT_FALSE(tiravane_setoption(h.Get(), -1, "use on\nrgb 1 255 255 255"));
  EXPECT_TRUE(Contains(h.Error(), "control character")) << h.Error();

  // Light 2 also fixes the order of the steps. Saturation first gives grey 64 and then 16; gamma
  // first would turn red into 255 (128/255)^2 = 64.25 and the grey into 32.
  ASSERT_TRUE(SendColour(h, 3, 128, 0, 0)) << h.Error();
  // Grey at the lightness of red, 64; light 1 off; light 2 with gamma 2: 255 (64/255)^2 = 16.06.
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) {
    return l == "out 64,64,64 0,0,0 16,16,16";
  })) << (daemon.Lines().empty() ? "" : daemon.Lines().back());
}

TEST(ClientDaemon, OptionsWorkBeforeConnectingAndAllLightOptionsCarryOver) {
  CHandle h;
  ASSERT_GE(tiravane_getnroptions(h.Get()), 6);
  for (int i = 0; i < tiravane_getnroptions(h.Get()); ++i) {
    ASSERT_NE(tiravane_getoptiondescript(h.Get(), i), nullptr) << i;
  }
  // Valid indexes end at count - 1; the index equal to the count gives null.
  EXPECT_EQ(tiravane_getoptiondescript(h.Get(), tiravane_getnroptions(h.Get())), nullptr);
  // There are no lights before a connection, but an option for all lights is still accepted and
  // kept for those that a connection brings. An option for light 0 is refused, as that light
  // doesn't exist yet.
  EXPECT_TRUE(tiravane_setoption(h.Get(), -1, "value 2")) << h.Error();
  EXPECT_FALSE(tiravane_setoption(h.Get(), 0, "value 2"));
  EXPECT_EQ(h.Error(), "light 0 doesn't exist, there are 0 lights");
  EXPECT_FALSE(tiravane_setoption(h.Get(), -1, "value x"));
  EXPECT_EQ(h.Error(), "invalid value \"x\" for option value, expected a number");

  CDaemon daemon(CDaemon::TextConfig(2));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), kTimeoutUs)) << h.Error();
  // Has to follow the connect, since a light can only be addressed once the daemon has listed it.
  ASSERT_TRUE(tiravane_setoption(h.Get(), 1, "use off")) << h.Error();
  tiravane_setscanrange(h.Get(), 2, 2);
  // The value 2 set before connecting doubles light 0, from 50,60,70 to 100,120,140, while light 1
  // is off.
  ASSERT_TRUE(SendColour(h, 2, 50, 60, 70)) << h.Error();
  EXPECT_TRUE(
      daemon.WaitForLine([](const std::string& l) { return l == "out 100,120,140 0,0,0"; }));

  // A new connection starts from the options for all lights; the per-light one is gone.
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), kTimeoutUs)) << h.Error();
  const char* value = nullptr;
  ASSERT_TRUE(tiravane_getoption(h.Get(), 1, "value", &value)) << h.Error();
  EXPECT_STREQ(value, "2");
  ASSERT_TRUE(tiravane_getoption(h.Get(), 1, "use", &value)) << h.Error();
  EXPECT_STREQ(value, "on");
  EXPECT_FALSE(tiravane_getoption(h.Get(), 1, "brightness", &value));
  EXPECT_EQ(h.Error(), "unknown option \"brightness\"");
}

TEST(ClientDaemon, RefusedWhenNothingListens) {
  const int port = FreePort();
  // FreePort returns -1 on failure, and tiravane_connect takes -1 as the default port, where a
  // daemon may well be running.
  ASSERT_GT(port, 0);
  CHandle h;
  EXPECT_FALSE(tiravane_connect(h.Get(), "127.0.0.1", port, kTimeoutUs));
  EXPECT_EQ(h.Error(),
            "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(tiravane_getnrlights(h.Get()), 0);
  // The failed connect leaves the handle usable but unconnected: a send fails, and its own message
  // replaces the connect error.
  EXPECT_FALSE(tiravane_sendrgb(h.Get(), 0, nullptr));
  EXPECT_EQ(h.Error(), "not connected to tiravaned");
}

TEST(ClientDaemon, NullHandlesFailQuietly) {
  int rgb[3] = {1, 2, 3};
  EXPECT_FALSE(tiravane_connect(nullptr, nullptr, -1, kTimeoutUs));
  EXPECT_STREQ(tiravane_geterror(nullptr), "no tiravane handle");
  EXPECT_EQ(tiravane_getnrlights(nullptr), 0);
  // This call and the next return nothing, so the check is only that they come back without a
  // crash.
  tiravane_setscanrange(nullptr, 4, 4);
  tiravane_addpixelxy(nullptr, 0, 0, rgb);
  EXPECT_FALSE(tiravane_sendrgb(nullptr, 1, nullptr));
  // CHandle's destructor relies on this when tiravane_init has returned null.
  tiravane_destroy(nullptr);
}

TEST(ClientDaemon, NoAddressAndPortMinusOneMeanLoopbackAndTheDefaultPort) {
  // Whatever runs on this machine's default port, a failure must name the address tried.
  CHandle h;
  // A connect that succeeds passes with nothing more to check, since the test has no say in what
  // listens on the default port.
  if (!tiravane_connect(h.Get(), nullptr, -1, 300000)) {
    EXPECT_TRUE(Contains(h.Error(), "127.0.0.1:19820")) << h.Error();
  }
}

TEST(ClientDaemon, BadAddressesAreNamed) {
  CHandle h;
  // The range has to be checked before the port is cut to 16 bits: 70000 would become 70000 -
  // 65536 = 4464, a valid port of something else.
  EXPECT_FALSE(tiravane_connect(h.Get(), "127.0.0.1", 70000, kTimeoutUs));
  EXPECT_EQ(h.Error(), "cannot connect to 127.0.0.1: port 70000 is out of range 1 to 65535");
  // The .invalid domain is reserved and never resolves. The reason after the last colon comes from
  // the system's resolver, so only the text before it is compared.
  EXPECT_FALSE(tiravane_connect(h.Get(), "no such host.invalid", 1234, kTimeoutUs));
  EXPECT_TRUE(Contains(h.Error(), "cannot connect to no such host.invalid:1234: ")) << h.Error();
}

TEST(ClientDaemon, TimesOutOnAListenerThatNeverAnswers) {
  CListener listener;
  ASSERT_TRUE(listener.Ok());
  CHandle h;
  // The kernel completes the TCP connection from the listen backlog, so the time-out comes while
  // waiting for the daemon's answer. That is why the error says "did not answer" and not "cannot
  // connect".
  EXPECT_FALSE(tiravane_connect(h.Get(), "127.0.0.1", listener.Port(), 300000));
  EXPECT_EQ(h.Error(), "tiravaned at 127.0.0.1:" + std::to_string(listener.Port()) +
                           " did not answer: time-out");
  EXPECT_EQ(tiravane_getnrlights(h.Get()), 0);
}

TEST(ClientDaemon, ConnectsOverIpv6) {
  // Port 0 lets the kernel choose a free port, which daemon.Port() then reports. The brackets keep
  // the colons of the address apart from the one before the port.
  CDaemon daemon(CDaemon::TextConfig(1), {"-l", "[::1]:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle h;
  // The address works with and without brackets, and the second round connects a handle that is
  // already connected.
  for (const char* address : {"::1", "[::1]"}) {
    ASSERT_TRUE(tiravane_connect(h.Get(), address, daemon.Port(), kTimeoutUs)) << h.Error();
    EXPECT_EQ(tiravane_getnrlights(h.Get()), 1);
  }
  // Not listening on IPv4: the refusal names the address as given.
  EXPECT_FALSE(tiravane_connect(h.Get(), "127.0.0.1", daemon.Port(), kTimeoutUs));
  EXPECT_EQ(h.Error(), "cannot connect to 127.0.0.1:" + std::to_string(daemon.Port()) +
                           ": Connection refused");
}

// One way for the daemon to end, with the errors a client may see afterwards.
struct GoneCase {
  const char* name;
  // A plain function pointer, so only lambdas without captures fit.
  void (*end)(CDaemon*);
  // A killed daemon may leave our last frame unread, and then the kernel resets the connection
  // instead of closing it.
  bool mayreset;
};

// GoogleTest finds this by its name and argument types; without it, a failing case would be
// printed as raw bytes.
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class ClientDaemonGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ClientDaemonGone, FirstSendAfterwardsFailsWithoutSignal) {
  CDaemon daemon(CDaemon::TextConfig(4));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle h;
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), kTimeoutUs)) << h.Error();
  tiravane_setscanrange(h.Get(), 8, 8);
  // With sync 0 the send doesn't wait for the daemon to take the frame, so the frame may still be
  // unread when the daemon ends.
  ASSERT_TRUE(SendColour(h, 8, 1, 2, 3, 0)) << h.Error();
  // The next send must notice the end by itself. TCP can accept the first write after the peer has
  // closed, so the result of the write alone could report a lost frame as sent.
  GetParam().end(&daemon);
  // SIGPIPE keeps its default action here: a raised one would end the test program.
  EXPECT_FALSE(SendColour(h, 8, 1, 2, 3, 0));
  // The connect passed a null address, yet messages name the loopback address that stands for it.
  const std::string peer = "127.0.0.1:" + std::to_string(daemon.Port());
  const std::string closed = "tiravaned at " + peer + " closed the connection";
  const std::string reset =
      "connection to tiravaned at " + peer + " lost: Connection reset by peer";
  EXPECT_TRUE(h.Error() == closed || (GetParam().mayreset && h.Error() == reset)) << h.Error();
  // The failed send has dropped the connection, so from here on the error is the plain "not
  // connected" until the next tiravane_connect.
  EXPECT_FALSE(SendColour(h, 8, 1, 2, 3, 0));
  EXPECT_EQ(h.Error(), "not connected to tiravaned");
}

// The last argument turns each case's name into the end of the test name, so names must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientDaemonGone,
    ::testing::Values(GoneCase{"Stopped", [](CDaemon* d) { d->Stop(); }, false},
                      GoneCase{"Killed", [](CDaemon* d) { d->Kill(); }, true}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return info.param.name; });

TEST(ClientDaemon, PausedDaemonDoesNotHangTheClient) {
  CDaemon daemon(CDaemon::TextConfig(300));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle h;
  // tiravane_ping and tiravane_sendrgb take no time-out of their own; the one given here is short
  // because the test runs into it on purpose.
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), 300000)) << h.Error();
  tiravane_setscanrange(h.Get(), 16, 16);
  daemon.Pause();
  int used = -1;
  EXPECT_FALSE(tiravane_ping(h.Get(), &used));
  EXPECT_TRUE(Contains(h.Error(), "did not answer: time-out")) << h.Error();

  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), 300000) == 0);
  // The daemon must run again before the next connect, which needs its answer to succeed.
  daemon.Resume();
  // The failed connect above left the handle without a connection, so the sends below need a new
  // one.
  ASSERT_TRUE(tiravane_connect(h.Get(), nullptr, daemon.Port(), 300000)) << h.Error();
  daemon.Pause();
  // Frames pile up in the socket buffers until there is no room; then a send gives up.
  int sent = 0;
  while (sent < 1000000 && SendColour(h, 16, sent % 256, 0, 0, 0)) ++sent;
  // Reaching the bound would mean that no send ever gave up. The loop uses sync 0, because waiting
  // for an answer from a paused daemon would fail on the first frame, before the buffers are full.
  EXPECT_LT(sent, 1000000);
  EXPECT_TRUE(Contains(h.Error(), "takes no data: time-out while sending")) << h.Error();
  daemon.Resume();
}

TEST(ClientDaemon, HigherPriorityWinsAndHandsOverWhenItLeaves) {
  CDaemon daemon(CDaemon::TextConfig(2));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CHandle low;
  ASSERT_TRUE(tiravane_connect(low.Get(), nullptr, daemon.Port(), kTimeoutUs)) << low.Error();
  // The lower number wins: the 10 of the other handle goes before this 200.
  ASSERT_TRUE(tiravane_setpriority(low.Get(), 200)) << low.Error();
  tiravane_setscanrange(low.Get(), 2, 2);
  int used = -1;
  {
    // The block limits this handle's life: its destructor calls tiravane_destroy at the closing
    // brace, while low and used live on.
    CHandle high;
    ASSERT_TRUE(tiravane_connect(high.Get(), nullptr, daemon.Port(), kTimeoutUs)) << high.Error();
    ASSERT_TRUE(tiravane_setpriority(high.Get(), 10)) << high.Error();
    tiravane_setscanrange(high.Get(), 2, 2);

    // Low is used although high is already connected with the better priority, because high hasn't
    // sent a frame yet.
    ASSERT_TRUE(SendColour(low, 2, 0, 0, 255, 1, &used)) << low.Error();
    EXPECT_EQ(used, 1);
    ASSERT_TRUE(SendColour(high, 2, 255, 0, 0, 1, &used)) << high.Error();
    EXPECT_EQ(used, 1);
    // The send itself still succeeds; only used tells low that its frame isn't shown.
    ASSERT_TRUE(SendColour(low, 2, 0, 0, 255, 1, &used)) << low.Error();
    EXPECT_EQ(used, 0);
    // Ping reports whether this client is in use without sending another frame.
    ASSERT_TRUE(tiravane_ping(high.Get(), &used)) << high.Error();
    EXPECT_EQ(used, 1);
    EXPECT_TRUE(
        daemon.WaitForLine([](const std::string& l) { return l == "out 255,0,0 255,0,0"; }));
  }
  // The high one has left. The daemon sees that when it next polls its sockets, so the low one
  // sends until it is shown (bounded: a missing hand-over fails the test).
  for (int i = 0; i < 200 && used != 1; ++i) {
    ASSERT_TRUE(SendColour(low, 2, 0, 0, 255, 1, &used)) << low.Error();
    if (used != 1) usleep(10000);
  }
  EXPECT_EQ(used, 1);
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out 0,0,255 0,0,255"; }));
}

TEST(ClientDaemon, HandlesLiveSideBySideAndReconnect) {
  CDaemon one(CDaemon::TextConfig(1));
  CDaemon three(CDaemon::TextConfig(3));
  ASSERT_TRUE(one.Ok() && three.Ok()) << one.Stderr() << three.Stderr();
  // Two handles in one process, each with its own daemon, light count and scan range. Different
  // counts and colours would show any mixing of their state.
  CHandle a, b;
  ASSERT_TRUE(tiravane_connect(a.Get(), nullptr, one.Port(), kTimeoutUs)) << a.Error();
  ASSERT_TRUE(tiravane_connect(b.Get(), nullptr, three.Port(), kTimeoutUs)) << b.Error();
  EXPECT_EQ(tiravane_getnrlights(a.Get()), 1);
  EXPECT_EQ(tiravane_getnrlights(b.Get()), 3);
  tiravane_setscanrange(a.Get(), 4, 4);
  tiravane_setscanrange(b.Get(), 4, 4);
  ASSERT_TRUE(SendColour(a, 4, 10, 20, 30)) << a.Error();
  ASSERT_TRUE(SendColour(b, 4, 40, 50, 60)) << b.Error();
  EXPECT_TRUE(one.WaitForLine([](const std::string& l) { return l == "out 10,20,30"; }));
  EXPECT_TRUE(three.WaitForLine(
      [](const std::string& l) { return l == "out 40,50,60 40,50,60 40,50,60"; }));

  ASSERT_TRUE(three.Restart()) << three.Stderr();
  // The restart ended the connection of b. The library doesn't connect again by itself: this send
  // fails, and the caller has to call tiravane_connect.
  EXPECT_FALSE(SendColour(b, 4, 40, 50, 60));
  ASSERT_TRUE(tiravane_connect(b.Get(), nullptr, three.Port(), kTimeoutUs)) << b.Error();
  // The scan range isn't set again after reconnecting; the colours expected below show that the
  // handle kept it.
  ASSERT_TRUE(SendColour(b, 4, 70, 80, 90)) << b.Error();
  EXPECT_TRUE(three.WaitForLine(
      [](const std::string& l) { return l == "out 70,80,90 70,80,90 70,80,90"; }));
  // The connection of a has to outlive the loss and renewal of the other one.
  ASSERT_TRUE(SendColour(a, 4, 11, 21, 31)) << a.Error();
}

}  // namespace
