// The sessions' schedules against peers that only hold a place: a line must end within five
// seconds of its first byte, and when every place is taken the peer silent longest that is no
// source gives its place up. Bytes arrive on socket pairs at given times; no clock is read.
#include "clients/sessions.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kMs = 1000;
constexpr int64_t kS = 1000000;

// Sessions of one light, with peers on socket pairs whose far ends this fixture owns.
class CSessionsRig {
 public:
  // clients: the daemon's places.
  explicit CSessionsRig(int clients = 64) {
    SConfig config;
    std::string error;
    EXPECT_TRUE(ParseConfig("[daemon]\nclients = " + std::to_string(clients) +
                                "\n[output o]\ntype = text\nfile = -\nleds = 1\n[light l]\n"
                                "output = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n",
                            "t.conf", config, error))
        << error;
    m_selection.Setup(1, 5 * kS, kS);
    sessions.Setup(config);
  }
  ~CSessionsRig() {
    for (int fd : m_far) close(fd);
  }

  // A peer from host that connected at connectedus; its index among the peers.
  size_t Connect(int64_t connectedus, const std::string& host = "10.0.0.2") {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    m_far.push_back(fds[1]);
    sessions.Add(std::make_unique<CPeer>(fds[0], static_cast<int>(m_far.size()),
                                         host + ":" + std::to_string(40000 + m_far.size()), 65536,
                                         8192, connectedus));
    return m_far.size() - 1;
  }
  // Peer i sends text, which the sessions read at nowus.
  void Send(size_t i, const std::string& text, int64_t nowus) {
    ASSERT_EQ(write(m_far[i], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::vector<pollfd> fds;
    sessions.AddPollFds(fds);
    for (size_t p = 0; p < fds.size(); p++)
      fds[p].revents = sessions.Peers()[p]->Fd() == PeerFd(i) ? POLLIN : 0;
    sessions.OnPoll(fds.data(), nowus);
  }
  bool Connected(size_t i) const {
    for (const auto& peer : sessions.Peers())
      if (peer->Id() == static_cast<int>(i) + 1) return true;
    return false;
  }

  CSessions sessions{m_selection, [](int64_t) {}, m_log};

 private:
  int PeerFd(size_t i) const {
    for (const auto& peer : sessions.Peers())
      if (peer->Id() == static_cast<int>(i) + 1) return peer->Fd();
    return -1;
  }

  CSourceSelection m_selection;
  CConnectionLog m_log;
  std::vector<int> m_far;
};

TEST(SessionsTest, ALineMustEndWithinFiveSecondsOfItsFirstByte) {
  struct SStep {
    const char* text;  // sent at nowus; null: a tick
    int64_t nowus;
    bool connected;  // after the step
    int64_t deadlineus;
  };
  const std::vector<SStep> steps = {
      {"hello 1\n", 100 * kMs, true, kNever},
      {"lig", 1 * kS, true, 6 * kS},
      // More of the same line does not move its deadline.
      {"h", 3 * kS, true, 6 * kS},
      // A line that ends with the next begun: the next one's own five seconds.
      {"ts\npi", 4 * kS, true, 9 * kS},
      {"ng\n", 5 * kS, true, kNever},
      {"pi", 6 * kS, true, 11 * kS},
      {nullptr, 11 * kS - 1, true, 11 * kS},
      {nullptr, 11 * kS, false, kNever},
  };
  CSessionsRig rig;
  const size_t peer = rig.Connect(0);
  for (const SStep& step : steps) {
    if (step.text)
      rig.Send(peer, step.text, step.nowus);
    else
      rig.sessions.OnTick(step.nowus);
    EXPECT_EQ(rig.Connected(peer), step.connected) << step.nowus;
    EXPECT_EQ(rig.sessions.NextDeadline(), step.deadlineus) << step.nowus;
  }
}

TEST(SessionsTest, TheSilentLongestThatIsNoSourceMakesRoom) {
  CSessionsRig rig;
  // From one machine, connected at 0: a source, one that asked for the lights at 9 s, one that
  // has sent only half a line, one silent since it connected at 3 s, one since 1 s.
  const size_t source = rig.Connect(0), talker = rig.Connect(0), half = rig.Connect(0);
  const size_t late = rig.Connect(3 * kS), early = rig.Connect(1 * kS);
  rig.Send(source, "hello 1\nrgb 1 1 2 3\n", 10 * kS);
  rig.Send(talker, "hello 1\n", 0);
  rig.Send(talker, "lights\n", 9 * kS);
  rig.Send(half, "hello 1\nligh", 2 * kS);
  // That machine's own newcomers find no room among its five places: they would only drop each
  // other.
  EXPECT_EQ(SilentLongest(rig.sessions.Peers(), "10.0.0.2", 10500 * kMs), nullptr);
  // For another machine's, at 10.5 s: early first, then half (its unfinished line says nothing),
  // then late; the talker has not been silent for 2 s and the source keeps its place.
  for (size_t gone : {early, half, late}) {
    CPeer* silent = SilentLongest(rig.sessions.Peers(), "10.0.0.3", 10500 * kMs);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->Id(), static_cast<int>(gone) + 1);
    EXPECT_TRUE(rig.sessions.MakeRoom("10.0.0.3", 10500 * kMs));
    EXPECT_FALSE(rig.Connected(gone));
  }
  EXPECT_EQ(SilentLongest(rig.sessions.Peers(), "10.0.0.3", 10500 * kMs), nullptr);
  // Two seconds after its request the talker may go too; the source never.
  EXPECT_TRUE(rig.sessions.MakeRoom("10.0.0.3", 11 * kS));
  EXPECT_FALSE(rig.Connected(talker));
  EXPECT_FALSE(rig.sessions.MakeRoom("10.0.0.3", 60 * kS));
  EXPECT_TRUE(rig.Connected(source));
}

TEST(SessionsTest, AMachineGivesUpAPlaceOnlyWhenItHoldsTwoMoreThanTheNewcomers) {
  struct SCase {
    int holders, newcomers;  // places the silent machine and the newcomer's machine hold
    bool room;
  };
  for (const SCase& c : {SCase{2, 0, true}, SCase{1, 0, false}, SCase{3, 1, true},
                         SCase{3, 2, false}, SCase{4, 4, false}}) {
    CSessionsRig rig;
    for (int i = 0; i < c.holders; i++) rig.Connect(0, "10.0.0.2");
    for (int i = 0; i < c.newcomers; i++) rig.Connect(10 * kS, "10.0.0.3");
    EXPECT_EQ(rig.sessions.MakeRoom("10.0.0.3", 11 * kS), c.room)
        << c.holders << " against " << c.newcomers;
  }
}

TEST(SessionsTest, WhileNoHolderHasBeenSilentLongEnoughANewcomerTakesASparePlace) {
  CSessionsRig rig(4);
  // Four places held from one machine, all taken again at 10 s.
  for (int i = 0; i < 4; i++) rig.Connect(10 * kS, "10.0.0.2");
  // Newcomers from other machines take the spare places, up to kSpare of them, then are refused.
  for (size_t i = 0; i < CSessions::kSpare; i++) {
    const std::string host = "10.0.1." + std::to_string(i);
    EXPECT_TRUE(rig.sessions.MakeRoom(host, 10 * kS + 1)) << i;
    rig.Connect(10 * kS + 1, host);
  }
  EXPECT_FALSE(rig.sessions.MakeRoom("10.0.2.1", 10 * kS + 1));
  // Nor does the newcomers' machine, once it holds no two places fewer than the holders'.
  CSessionsRig second(4);
  for (int i = 0; i < 4; i++) second.Connect(10 * kS, "10.0.0.2");
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(second.sessions.MakeRoom("10.0.0.3", 10 * kS + 1)) << i;
    second.Connect(10 * kS + 1, "10.0.0.3");
  }
  EXPECT_FALSE(second.sessions.MakeRoom("10.0.0.3", 10 * kS + 1));
}

TEST(SessionsTest, SparePlacesGoBackAsHoldersQualify) {
  CSessionsRig rig(4);
  for (int i = 0; i < 4; i++) rig.Connect(10 * kS + i, "10.0.0.2");
  // A newcomer that says hello and shows colours, in a spare place.
  EXPECT_TRUE(rig.sessions.MakeRoom("10.0.0.3", 11 * kS));
  const size_t good = rig.Connect(11 * kS, "10.0.0.3");
  rig.Send(good, "hello 1\nrgb 1 1 2 3\n", 11 * kS);
  EXPECT_EQ(rig.sessions.Peers().size(), 5u);
  // The first holder qualifies at 12 s and gives its place back; then nothing more is due but
  // the holders' hello deadlines.
  EXPECT_EQ(rig.sessions.NextDeadline(), 12 * kS);
  rig.sessions.OnTick(12 * kS - 1);
  EXPECT_EQ(rig.sessions.Peers().size(), 5u);
  rig.sessions.OnTick(12 * kS);
  EXPECT_EQ(rig.sessions.Peers().size(), 4u);
  EXPECT_FALSE(rig.Connected(0));
  EXPECT_TRUE(rig.Connected(good));
  EXPECT_EQ(rig.sessions.NextDeadline(), 15 * kS + 1);
}

}  // namespace
