// The connection lines' schedule: events at given times in, lines logged, counted and summarised
// out, without waiting.
#include "clients/connectionlog.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t kS = 1000000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

TEST(ConnectionLog, ABurstIsLoggedAndTheRestSummedUpWhenTheWindowEnds) {
  CConnectionLog log;
  EXPECT_EQ(log.NextDeadline(), kNever);
  const int64_t start = 5 * kS;
  for (int i = 0; i < CConnectionLog::kBurst; i++)
    EXPECT_TRUE(log.Take(CConnectionLog::kConnected, start + i)) << i;
  EXPECT_EQ(log.NextDeadline(), kNever);
  // Beyond the burst: counted, by kind.
  const CConnectionLog::Event more[] = {CConnectionLog::kConnected,  CConnectionLog::kDropped,
                                        CConnectionLog::kDropped,    CConnectionLog::kRefused,
                                        CConnectionLog::kNotAllowed, CConnectionLog::kNotAllowed,
                                        CConnectionLog::kNotAllowed, CConnectionLog::kMadeRoom};
  for (CConnectionLog::Event event : more) EXPECT_FALSE(log.Take(event, start + kS));
  EXPECT_EQ(log.NextDeadline(), start + 10 * kS);
  EXPECT_EQ(log.Summary(start + 10 * kS - 1), "");
  EXPECT_EQ(log.Summary(start + 10 * kS),
            "8 more connection lines in 10 s: 1 connected, 2 dropped, 1 refused, 3 not allowed, "
            "1 made room");
  EXPECT_EQ(log.NextDeadline(), kNever);
  EXPECT_EQ(log.Summary(start + 20 * kS), "");
  // The next window starts with a fresh burst.
  EXPECT_TRUE(log.Take(CConnectionLog::kDropped, start + 10 * kS + 1));
}

TEST(ConnectionLog, QuietTimeStartsAFreshWindow) {
  CConnectionLog log;
  for (int i = 0; i < CConnectionLog::kBurst; i++)
    EXPECT_TRUE(log.Take(CConnectionLog::kRefused, 0));
  EXPECT_FALSE(log.Take(CConnectionLog::kRefused, 10 * kS - 1));
  EXPECT_EQ(log.Summary(10 * kS), "1 more connection lines in 10 s: 1 refused");

  CConnectionLog quiet;
  for (int i = 0; i < CConnectionLog::kBurst; i++)
    EXPECT_TRUE(quiet.Take(CConnectionLog::kConnected, 0));
  // Nothing was counted, so the window simply ends and the next lines are logged again.
  EXPECT_TRUE(quiet.Take(CConnectionLog::kConnected, 10 * kS));
  EXPECT_EQ(quiet.NextDeadline(), kNever);
}

TEST(ConnectionLog, ASteadyFloodGivesABurstAndOneSummaryPerWindow) {
  CConnectionLog log;
  // A connection and its drop every millisecond for a minute, the loop summing up on time.
  int logged = 0;
  std::vector<std::string> summaries;
  for (int64_t now = 0; now < 60 * kS; now += 1000) {
    if (now >= log.NextDeadline()) summaries.push_back(log.Summary(now));
    logged += log.Take(CConnectionLog::kConnected, now);
    logged += log.Take(CConnectionLog::kDropped, now);
  }
  EXPECT_EQ(logged, 6 * CConnectionLog::kBurst);
  ASSERT_EQ(summaries.size(), 5u);
  for (const std::string& summary : summaries)
    EXPECT_EQ(summary, "19990 more connection lines in 10 s: 9995 connected, 9995 dropped");
  EXPECT_EQ(log.NextDeadline(), 60 * kS);
}

}  // namespace
