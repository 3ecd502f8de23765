// The source selection as a schedule: frames, priorities and closes at given times in, the shown
// peer, the lights and the next deadline out. No clock is read and nothing sleeps.
#include "clients/sourceselection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kS = 1000000;

// Peers 1..n on socket pairs whose other ends this fixture owns.
class CPeers {
 public:
  explicit CPeers(int n) {
    for (int id = 1; id <= n; id++) {
      int fds[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
      m_far.push_back(fds[1]);
      list.push_back(std::make_unique<CPeer>(fds[0], id, "test", 65536, 8192));
    }
  }
  ~CPeers() {
    for (int fd : m_far) close(fd);
  }
  CPeer& operator[](int id) { return *list[id - 1]; }

  PeerList list;

 private:
  std::vector<int> m_far;
};

enum class Event { Rgb, Priority, Close, Tick };

struct SStep {
  Event event;
  int peer;   // for Rgb, Priority and Close
  int value;  // Rgb: the grey level sent; Priority: the priority
  int64_t nowus;
  int shown;  // the shown peer after the step, 0 for none
  int grey;   // the one light's level after the step
  int64_t deadlineus;
};

void RunSchedule(const std::vector<SStep>& steps, int64_t fadeus) {
  CPeers peers(3);
  CSourceSelection selection;
  selection.Setup(1, 5 * kS, fadeus);
  for (size_t i = 0; i < steps.size(); i++) {
    const SStep& step = steps[i];
    switch (step.event) {
      case Event::Rgb: {
        const uint8_t v = static_cast<uint8_t>(step.value);
        std::vector<uint8_t> colours = {v, v, v};
        selection.OnRgb(peers.list, peers[step.peer], colours, step.nowus);
        break;
      }
      case Event::Priority:
        peers[step.peer].Session().priority = step.value;
        selection.Select(peers.list, step.nowus);
        break;
      case Event::Close:
        peers[step.peer].Close("test");
        selection.Select(peers.list, step.nowus);
        break;
      case Event::Tick:
        selection.Select(peers.list, step.nowus);
        selection.OnTick(step.nowus);
        break;
    }
    EXPECT_EQ(selection.Shown(), step.shown) << "step " << i;
    EXPECT_EQ(selection.Lights(), std::vector<uint8_t>(3, static_cast<uint8_t>(step.grey)))
        << "step " << i;
    EXPECT_EQ(selection.NextDeadline(peers.list), step.deadlineus) << "step " << i;
  }
}

TEST(SourceSelection, PrioritiesSilenceAndFade) {
  RunSchedule(
      {
          {Event::Tick, 0, 0, 0, 0, 0, kNever},
          {Event::Rgb, 1, 200, 0, 1, 200, 5 * kS},
          // A lower number wins at once; the first source's silence still counts.
          {Event::Priority, 2, 10, kS / 2, 1, 200, 5 * kS},
          {Event::Rgb, 2, 100, kS, 2, 100, 5 * kS},
          {Event::Rgb, 1, 201, 2 * kS, 2, 100, 6 * kS},
          // Peer 2 falls silent five seconds after its frame: peer 1 takes over.
          {Event::Tick, 0, 0, 6 * kS, 1, 201, 7 * kS},
          // Peer 1 too: the fade starts from its colours, one step every 20 ms.
          {Event::Tick, 0, 0, 7 * kS, 0, 201, 7 * kS + 20000},
          {Event::Tick, 0, 0, 7 * kS + kS / 2, 0, 101, 7 * kS + kS / 2 + 20000},
          {Event::Tick, 0, 0, 8 * kS, 0, 0, kNever},
          {Event::Rgb, 3, 50, 9 * kS, 3, 50, 14 * kS},
      },
      kS);
}

TEST(SourceSelection, TiesCloseAndNoFade) {
  RunSchedule(
      {
          {Event::Rgb, 1, 10, 0, 1, 10, 5 * kS},
          // Equal priorities: the earlier source keeps the lights.
          {Event::Rgb, 2, 20, 1, 1, 10, 5 * kS},
          {Event::Rgb, 1, 11, 2, 1, 11, 5 * kS + 1},
          // A closing peer is passed over at once.
          {Event::Close, 1, 0, 3, 2, 20, 5 * kS + 1},
          {Event::Close, 2, 0, 4, 0, 0, kNever},
          // A new source after all have gone is shown at once.
          {Event::Rgb, 3, 30, 10 * kS, 3, 30, 15 * kS},
      },
      0);
}

}  // namespace
