// The inbox between threads: requests from several threads reach the loop's side in order and
// get their replies; a closed inbox and a full one answer at once.
#include "control/controlinbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

bool Readable(const CControlInbox& inbox) {
  pollfd p = {inbox.PollFd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(ControlInboxTest, RequestsFromThreadsGetTheLoopsReplies) {
  CControlInbox inbox;
  EXPECT_FALSE(Readable(inbox));
  constexpr int kThreads = 4, kEach = 10;
  std::vector<std::thread> threads;
  std::vector<double> answered(kThreads * kEach, -1);
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) {
        SControlRequest request;
        request.kind = SControlRequest::Kind::Change;
        request.change.brightness = (t * kEach + i) / 100.0;
        answered[t * kEach + i] = inbox.Submit(request).get().control.brightness;
      }
    });
  // The loop's side: wait for the descriptor, answer with the brightness asked for. A wait that
  // ends with nothing to take fails the test; the inbox is then closed, which answers the
  // threads still waiting, so that they end rather than the process.
  int handled = 0;
  while (handled < kThreads * kEach) {
    pollfd p = {inbox.PollFd(), POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) break;
    for (CControlInbox::SPending& pending : inbox.Take()) {
      SControlReply reply;
      reply.control.brightness = *pending.request.change.brightness;
      pending.answer(reply);
      handled++;
    }
  }
  inbox.Close();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(handled, kThreads * kEach);
  for (int i = 0; i < kThreads * kEach; i++) EXPECT_EQ(answered[i], i / 100.0);
  EXPECT_FALSE(Readable(inbox));
}

TEST(ControlInboxTest, FullOrClosedAnswersAtOnce) {
  CControlInbox inbox;
  std::vector<std::future<SControlReply>> waiting;
  for (size_t i = 0; i < CControlInbox::kMaxWaiting; i++) waiting.push_back(inbox.Submit({}));
  SControlReply refused = inbox.Submit({}).get();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "too many requests at once");
  inbox.Close();
  for (auto& future : waiting) {
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(future.get().error, "the daemon is stopping");
  }
  EXPECT_EQ(inbox.Submit({}).get().error, "the daemon is stopping");
  // A submitter that never waits gets the refusal in its own function, at once.
  std::string answered;
  inbox.Submit({}, [&answered](SControlReply reply) { answered = reply.error; });
  EXPECT_EQ(answered, "the daemon is stopping");
  EXPECT_TRUE(inbox.Take().empty());
}

}  // namespace
