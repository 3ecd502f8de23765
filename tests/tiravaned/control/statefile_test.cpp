// The state file: its schedule (at once, then at most once a second, the newest state), what it
// writes and reads back, and the files it does not read, which it leaves as they are.
#include "control/statefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "control/controljson.h"
#include "readfile.h"
#include "tempdir.h"

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kMs = 1000;

SControl Dimmed(double brightness) {
  SControl control;
  control.brightness = brightness;
  return control;
}

TEST(StateFileTest, AtOnceThenAtMostOnceASecondTheNewest) {
  CTempDir dir;
  const std::string path = dir.Path() + "/state";
  CStateFile file(path);
  EXPECT_EQ(file.NextDeadline(), kNever);
  const struct {
    bool change;  // else a tick
    double brightness;
    int64_t nowus;
    uint64_t handed;
    int64_t deadlineus;
  } steps[] = {
      {true, 0.1, 5000 * kMs, 1, kNever},      // the first goes at once
      {true, 0.2, 5300 * kMs, 1, 6000 * kMs},  // then waits for the second to pass
      {true, 0.3, 5900 * kMs, 1, 6000 * kMs},  // the newest takes its place
      {false, 0, 5999 * kMs, 1, 6000 * kMs},
      {false, 0, 6000 * kMs, 2, kNever},
      {false, 0, 9000 * kMs, 2, kNever},
      {true, 0.4, 9000 * kMs, 3, kNever},  // a second after the last: at once
      {true, 0.5, 9001 * kMs, 3, 10000 * kMs},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    const auto& step = steps[i];
    if (step.change)
      file.OnChange(Dimmed(step.brightness), step.nowus);
    else
      file.OnTick(step.nowus);
    EXPECT_EQ(file.Handed(), step.handed) << "step " << i;
    EXPECT_EQ(file.NextDeadline(), step.deadlineus) << "step " << i;
  }
  // The stop writes what still waits.
  file.Flush(CStateFile::kStopWaitUs);
  EXPECT_EQ(file.Handed(), 4u);
  EXPECT_EQ(ReadFile(path), ControlFileText(Dimmed(0.5)));
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  SControl read;
  std::string warning;
  ASSERT_TRUE(CStateFile(path).Load(read, warning));
  EXPECT_EQ(read, Dimmed(0.5));
  EXPECT_EQ(warning, "");
}

TEST(StateFileTest, FilesItDoesNotReadStayAsTheyAre) {
  CTempDir dir;
  const std::string path = dir.Path() + "/state";
  const std::string tail =
      "; starting from the defaults, the file stays as it is until the state changes";
  SControl read = Dimmed(0.7);
  std::string warning;
  EXPECT_FALSE(CStateFile(path).Load(read, warning));
  EXPECT_EQ(warning, "");  // missing: the first start
  EXPECT_EQ(read, Dimmed(0.7));

  const struct {
    std::string text;
    std::string warning;
  } cases[] = {
      {"{\"version\":1,\"power\":\"of", "damaged: not JSON (at byte 25)"},
      {"", "damaged: not JSON (at byte 1)"},
      {"{\"version\":2,\"power\":\"off\"}\n", "damaged: of version 2, not 1"},
      {std::string(5000, ' '), "larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::trunc) << c.text;
    {
      CStateFile file(path);
      EXPECT_FALSE(file.Load(read, warning));
      EXPECT_EQ(warning, "state file " + path + ": " + c.warning + tail);
      EXPECT_EQ(read, Dimmed(0.7));
    }
    EXPECT_EQ(ReadFile(path), c.text);
  }
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(CStateFile(path).Load(read, warning));
  EXPECT_EQ(warning, "state file " + path + ": not a regular file" + tail);
}

TEST(StateFileTest, AFailedWriteKeepsTheOldFile) {
  CTempDir dir;
  const std::string path = dir.Path() + "/state";
  {
    CStateFile file(path);
    file.OnChange(Dimmed(0.25), 0);
  }
  // The temporary name taken by a folder: the write fails, the file stays whole.
  std::filesystem::create_directory(path + ".new");
  {
    CStateFile file(path);
    file.OnChange(Dimmed(0.75), 0);
  }
  EXPECT_EQ(ReadFile(path), ControlFileText(Dimmed(0.25)));
}

}  // namespace
