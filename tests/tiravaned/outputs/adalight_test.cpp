/*
 * Checks the serial output from the bytes of a frame up to a live device and its config keys. The
 * header cases spell their bytes out, and the later tests build what they expect with
 * AdalightFrame, so they rest on those cases. The live tests open m_link with a pty behind it,
 * hand over frames with Show, and mostly drive the output through Receive, RunFor or SettleAt
 * before they look at the master side. SettleAt takes the time as an argument, which lets the
 * re-opening schedule be tested without waiting.
 */
#include "outputs/adalight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include "outputtestsupport.h"

namespace {

struct SHeaderCase {
  int leds;
  uint8_t high, low, checksum;
};

// GoogleTest finds this by argument lookup and names the failing size with it instead of dumping
// the struct's bytes.
void PrintTo(const SHeaderCase& c, std::ostream* os) { *os << c.leds << " LEDs"; }

class AdalightFrameTest : public testing::TestWithParam<SHeaderCase> {};

// The checksum is high xor low xor 0x55. For 300 LEDs the count sent is 299, or 0x012b, and 0x01 ^
// 0x2b ^ 0x55 gives 0x7f. Sending one less lets 65536 LEDs fit into two bytes.
TEST_P(AdalightFrameTest, HeaderCarriesCountMinusOneAndChecksum) {
  const SHeaderCase& c = GetParam();
  std::vector<uint8_t> rgb = Pattern(c.leds);
  std::vector<uint8_t> expected{'A', 'd', 'a', c.high, c.low, c.checksum};
  expected.insert(expected.end(), rgb.begin(), rgb.end());
  EXPECT_EQ(AdalightFrame(rgb), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AdalightFrameTest,
                         testing::Values(SHeaderCase{1, 0x00, 0x00, 0x55},
                                         SHeaderCase{60, 0x00, 0x3b, 0x6e},
                                         SHeaderCase{256, 0x00, 0xff, 0xaa},
                                         SHeaderCase{300, 0x01, 0x2b, 0x7f},
                                         SHeaderCase{65536, 0xff, 0xff, 0x55}),
                         [](const testing::TestParamInfo<SHeaderCase>& info) {
                           return "Leds" + std::to_string(info.param.leds);
                         });

// The 1200 bytes make 300 LEDs of four bytes, hence the same header as 300 RGB LEDs; dividing by
// three would announce 400.
TEST(AdalightFrame, RgbwCountsLedsOfFourBytes) {
  const std::vector<uint8_t> rgbw = Bytes(300 * 4);
  std::vector<uint8_t> expected{'A', 'd', 'a', 0x01, 0x2b, 0x7f};
  expected.insert(expected.end(), rgbw.begin(), rgbw.end());
  EXPECT_EQ(AdalightFrame(rgbw, 4), expected);
}

TEST(SerialTime, TenBitsPerByte) {
  // 186 bytes are a 60 LED frame with its header: 1860 bits at 115200 baud take 16145.8
  // microseconds, rounded down.
  EXPECT_EQ(SerialTimeUs(186, 115200), 16145);
  EXPECT_EQ(SerialTimeUs(9, 50), 1800000);
}

using AdalightOutputTest = CSerialBoardTest;

TEST_F(AdalightOutputTest, SetsTheLineUpRaw) {
  CAdalightOutput output("a", 3, {m_link, 57600, 0});
  termios tio;
  // On a pty the master side reports the settings made through the slave, so the test sees what
  // the output set.
  ASSERT_EQ(tcgetattr(m_pty->Master(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B57600));
  EXPECT_EQ(cfgetispeed(&tio), speed_t(B57600));
  EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(AdalightOutputTest, FirstFrameWaitsForTheGreeting) {
  // The boot wait is far beyond the test: only the greeting can let the frame through.
  CAdalightOutput output("a", 4, {m_link, 115200, 3600000000});
  for (int seed = 0; seed < 3; seed++) output.Show(Pattern(4, seed), GetTimeUs());
  RunFor(output, 200);
  EXPECT_TRUE(m_pty->Read().empty());

  // The greeting is found behind other boot text, so it need not be the first thing the board
  // says.
  m_pty->Write("booting\r\nAda\n");
  std::vector<uint8_t> expected = AdalightFrame(Pattern(4, 2));
  EXPECT_EQ(Receive(output, expected.size()), expected);
  // Only the newest of the frames that waited goes out.
  RunFor(output, 200);
  EXPECT_TRUE(m_pty->Read().empty());
}

TEST_F(AdalightOutputTest, WithoutAGreetingSendsAfterTheDelay) {
  CAdalightOutput output("a", 2, {m_link, 115200, 100000});
  output.Show(Pattern(2), GetTimeUs());
  std::vector<uint8_t> expected = AdalightFrame(Pattern(2));
  EXPECT_EQ(Receive(output, expected.size()), expected);
}

// The pty takes all 306 bytes at once, so only the computed line time, 3060 bits at 50 baud or
// 61.2 s, can hold the second frame back.
TEST_F(AdalightOutputTest, HoldsFramesTheLineCannotCarryYet) {
  // 100 LEDs at 50 baud: a frame takes the line a minute.
  CAdalightOutput output("a", 100, {m_link, 50, 0});
  output.Show(Pattern(100, 0), GetTimeUs());
  std::vector<uint8_t> first = AdalightFrame(Pattern(100, 0));
  EXPECT_EQ(Receive(output, first.size()), first);
  output.Show(Pattern(100, 1), GetTimeUs());
  RunFor(output, 200);
  EXPECT_TRUE(m_pty->Read().empty());
  EXPECT_GT(output.NextTick(), GetTimeUs());
}

TEST_F(AdalightOutputTest, UnpluggedDeviceComesBack) {
  CAdalightOutput output("a", 3, {m_link, 115200, 0});
  output.Show(Pattern(3, 0), GetTimeUs());
  std::vector<uint8_t> first = AdalightFrame(Pattern(3, 0));
  ASSERT_EQ(Receive(output, first.size()), first);

  Unplug();
  output.Show(Pattern(3, 1), GetTimeUs());
  RunFor(output, 300);
  // The hang-up has been noticed and the descriptor given up, so a poll loop has nothing stale to
  // watch.
  EXPECT_EQ(output.PollFd(), -1);

  Plug();
  output.Show(Pattern(3, 2), GetTimeUs());
  std::vector<uint8_t> again = AdalightFrame(Pattern(3, 2));
  // Equality also shows that the frame given while the device was away is not sent ahead of the
  // newer one.
  EXPECT_EQ(Receive(output, again.size()), again);
}

TEST_F(AdalightOutputTest, MissingAtStartIsOpenedLater) {
  Unplug();
  // A missing device does not make construction fail; the frame shown meanwhile is kept until the
  // open succeeds.
  CAdalightOutput output("a", 1, {m_link, 115200, 0});
  EXPECT_EQ(output.PollFd(), -1);
  output.Show(Pattern(1), GetTimeUs());
  Plug();
  std::vector<uint8_t> expected = AdalightFrame(Pattern(1));
  EXPECT_EQ(Receive(output, expected.size()), expected);
}

// The schedule of re-opening: 2 seconds after each failed open or hang-up.
TEST_F(AdalightOutputTest, OpensAgainTwoSecondsAfterEachFailure) {
  Unplug();
  CAdalightOutput output("a", 1, {m_link, 115200, 0});
  const int64_t t0 = output.NextTick();
  // The maximum would mean that nothing is due, and then no attempt would ever follow.
  ASSERT_LT(t0, std::numeric_limits<int64_t>::max());
  // Still missing at each attempt: the next one 2 s after it, never sooner.
  SettleAt(output, t0 - 1);
  EXPECT_EQ(output.NextTick(), t0);
  // Running 5 microseconds late shows that the wait counts from the actual attempt, not from the
  // planned time.
  SettleAt(output, t0 + 5);
  EXPECT_EQ(output.NextTick(), t0 + 5 + 2000000);
  SettleAt(output, t0 + 5 + 2000000);
  EXPECT_EQ(output.NextTick(), t0 + 5 + 4000000);
  // Back: opened at the attempt, and a hang-up later waits 2 s again.
  Plug();
  SettleAt(output, t0 + 5 + 4000000);
  EXPECT_GE(output.PollFd(), 0);
  const int64_t unplugged = t0 + 10000000;
  Unplug();
  SettleAt(output, unplugged);
  EXPECT_EQ(output.PollFd(), -1);
  EXPECT_EQ(output.NextTick(), unplugged + 2000000);
}

TEST_F(AdalightOutputTest, FlushPushesTheLastFrame) {
  CAdalightOutput output("a", 2, {m_link, 115200, 0});
  output.Show(std::vector<uint8_t>(6, 0), GetTimeUs());
  // Nothing else drives the output here, so all 12 bytes must be written by the time Flush
  // returns.
  output.Flush(5000000);
  EXPECT_EQ(m_pty->Read(), AdalightFrame(std::vector<uint8_t>(6, 0)));
}

class AdalightKeysTest : public testing::TestWithParam<SKeyCase> {};

TEST_P(AdalightKeysTest, ChecksItsKeys) {
  CheckKeyCase(&CAdalightOutput::Create, "adalight", 10, GetParam());
}

// Each value carries its config line, and a refusal must report that line, such as 5 for a bad
// baud. A missing device has no line of its own, so 3 is expected. The accepted case names a
// device that does not exist, since absence is not a config error. 12345 lies within the allowed
// range but is still refused as no standard rate.
INSTANTIATE_TEST_SUITE_P(
    Keys, AdalightKeysTest,
    testing::Values(
        SKeyCase{
            "Accepted",
            {{"device", {"/nonexistent/tty", 4}}, {"baud", {"500000", 5}}, {"boot", {"0.5", 6}}},
            "",
            0},
        SKeyCase{"MissingDevice", {{"baud", {"9600", 5}}}, "[output out] needs device", 3},
        SKeyCase{"OddBaud",
                 {{"device", {"/dev/x", 4}}, {"baud", {"12345", 5}}},
                 "baud must be a standard rate such as 115200",
                 5},
        SKeyCase{"BaudNotANumber",
                 {{"device", {"/dev/x", 4}}, {"baud", {"fast", 5}}},
                 "baud must be a whole number 50 to 4000000",
                 5},
        SKeyCase{"DelayTooLong",
                 {{"device", {"/dev/x", 4}}, {"boot", {"61", 6}}},
                 "boot must be seconds 0 to 60",
                 6},
        SKeyCase{"DelayNegative",
                 {{"device", {"/dev/x", 4}}, {"boot", {"-1", 6}}},
                 "boot must be seconds 0 to 60",
                 6},
        SKeyCase{"UnknownKey",
                 {{"device", {"/dev/x", 4}}, {"host", {"h", 7}}},
                 "unknown key host for an output of type adalight",
                 7}),
    KeyCaseName);

}  // namespace
