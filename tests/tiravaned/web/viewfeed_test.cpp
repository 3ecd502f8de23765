// When the loop publishes for the web view, as a schedule: times in, deadlines and publications
// out, no sleeping.
#include "viewfeed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kMs = 1000;

class ViewFeedTest : public testing::Test {
 protected:
  ViewFeedTest() : board(std::make_shared<CSnapshotBoard>()), feed(board, 40 * kMs) {
    state.layout = MakeWebLayout(0, ShareLights({{{"l", 0, 1, 0, 1}}}), {{"o", "text", "", 1}});
    state.lights = {0, 0, 0};
    state.outputs.resize(1);
    state.outputs[0].state = "sending";
  }

  // The loop's pass at nowus: something may have changed; publish when due.
  void Pass(int64_t nowus) {
    feed.Touch();
    if (feed.Due(nowus)) feed.Publish(state, nowus);
  }
  uint64_t View() const { return board->Latest().view; }
  const SWebSnapshot& Latest() const { return *board->Latest().snapshot; }
  // A client frame that the loop takes and shows.
  void Frame(uint8_t red) {
    state.lights[0] = red;
    state.outputs[0].leds = {red, 0, 0};
    state.outputs[0].frames++;
    state.clients[0].frames++;
    state.framesreceived++;
  }

  std::shared_ptr<CSnapshotBoard> board;
  CViewFeed feed;
  SWebSnapshot state;
};

TEST_F(ViewFeedTest, PublishesChangesAtMostEveryIntervalAndNothingWhenStill) {
  EXPECT_EQ(feed.NextDeadline(), kNever);
  Pass(0);
  EXPECT_EQ(View(), 1u);
  EXPECT_EQ(feed.NextDeadline(), kNever);

  state.clients.push_back({1, "127.0.0.1:5000", 128, true, 0, 0});
  Frame(10);
  Pass(10 * kMs);  // too soon after the last one
  EXPECT_EQ(View(), 1u);
  EXPECT_EQ(feed.NextDeadline(), 40 * kMs);
  Frame(20);
  Pass(40 * kMs);
  EXPECT_EQ(View(), 2u);
  EXPECT_EQ(Latest().lights[0], 20);  // only the newest of the burst

  // The same picture again: nothing new for the viewers; totals wait for the window's end.
  state.outputs[0].frames++;
  state.framesreceived++;
  Pass(90 * kMs);
  EXPECT_EQ(View(), 2u);
  EXPECT_EQ(Latest().framesreceived, 2u);
  EXPECT_EQ(feed.NextDeadline(), 1000 * kMs);
  // A snapshot that showed nothing new is not taken again before the gap has passed.
  feed.Touch();
  EXPECT_EQ(feed.NextDeadline(), 130 * kMs);
}

TEST_F(ViewFeedTest, ALargeViewComesLessOften) {
  struct SCase {
    size_t lights, leds;
    int64_t gapus;
  };
  for (const SCase& c : {SCase{1, 1, 40 * kMs}, SCase{4000, 4000, 40 * kMs},
                         SCase{10000, 10000, 100 * kMs}, SCase{60000, 0, 300 * kMs}}) {
    CViewFeed large(board, 40 * kMs);
    state.lights.assign(3 * c.lights, 0);
    state.outputs[0].leds.assign(3 * c.leds, 0);
    large.Touch();
    large.Publish(state, 0);
    state.lights[0]++;
    large.Touch();
    EXPECT_EQ(large.NextDeadline(), c.gapus) << c.lights << " lights, " << c.leds << " LEDs";
  }
}

TEST_F(ViewFeedTest, RatesCountOneSecondWindowsAndFallToZero) {
  state.clients.push_back({1, "127.0.0.1:5000", 128, true, 0, 0});
  Pass(0);
  for (int i = 1; i <= 25; i++) {
    Frame(static_cast<uint8_t>(i));
    Pass(i * 40 * kMs);
  }
  // The window ended with frame 25, at 1 s.
  EXPECT_DOUBLE_EQ(Latest().clients[0].fps, 25.0);
  EXPECT_DOUBLE_EQ(Latest().outputs[0].fps, 25.0);
  EXPECT_EQ(Latest().framesreceived, 25u);

  // The client stops: the rate falls at the next window's end, without another pass.
  EXPECT_EQ(feed.NextDeadline(), 2000 * kMs);
  uint64_t view = View();
  feed.Publish(state, 2000 * kMs);
  EXPECT_EQ(View(), view + 1);
  EXPECT_DOUBLE_EQ(Latest().clients[0].fps, 0.0);
  // Once every rate is 0, the feed asks for no more wake-ups.
  EXPECT_EQ(feed.NextDeadline(), kNever);

  // A client that joins mid-window counts from its own start.
  state.clients.push_back({2, "127.0.0.1:5001", 100, false, 0, 0});
  state.clients[1].frames = 5;
  Pass(2500 * kMs);
  Pass(3000 * kMs);
  EXPECT_DOUBLE_EQ(Latest().clients[1].fps, 5.0);
}

TEST(SnapshotBoardTest, WaitViewWakesForAChangeOrTheClose) {
  auto board = std::make_shared<CSnapshotBoard>();
  EXPECT_EQ(board->WaitView(0, std::chrono::milliseconds(1)).view, 0u);
  std::thread publisher([&] {
    board->Publish(std::make_shared<const SWebSnapshot>(), false);
    board->Publish(std::make_shared<const SWebSnapshot>(), true);
  });
  // Totals alone do not wake a viewer; a change does.
  EXPECT_EQ(board->WaitView(0, std::chrono::seconds(10)).view, 1u);
  publisher.join();
  std::thread closer([&] { board->Close(); });
  CSnapshotBoard::SPublished last = board->WaitView(1, std::chrono::seconds(10));
  closer.join();
  EXPECT_TRUE(last.closed);
}

}  // namespace
