/*
 * Checks the TPM2 output at three levels: the bytes of a single frame, the settings Create accepts
 * or refuses, and a running output that writes to a pseudo-terminal. The line tests show a frame,
 * run the output until the expected number of bytes has arrived, and split the stream back into
 * frames for comparison. The fixture's link stands in for the device path, so a test can take the
 * board away and bring it back under the same name.
 */
#include "outputs/tpm2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "outputtestsupport.h"

namespace {

// The frames in a byte stream as the TPM2 layout gives them: 0xC9, 0xDA, the size, the data,
// 0x36. Anything else fails the test.
std::vector<std::vector<uint8_t>> Tpm2Frames(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (at < stream.size()) {
    // EXPECT only records a failure and carries on, so the break below is what keeps the reads
    // inside the stream. Five bytes is a frame with no data: four of header and the end byte.
    EXPECT_GE(stream.size() - at, 5u);
    if (stream.size() - at < 5) break;
    EXPECT_EQ(stream[at], 0xC9) << at;
    EXPECT_EQ(stream[at + 1], 0xDA) << at;
    // High byte first: 0x03, 0x84 gives 768 + 132 = 900, the data of 300 RGB LEDs.
    const size_t size = stream[at + 2] << 8 | stream[at + 3];
    EXPECT_LE(at + 4 + size + 1, stream.size());
    if (at + 4 + size + 1 > stream.size()) break;
    frames.emplace_back(stream.begin() + at + 4, stream.begin() + at + 4 + size);
    EXPECT_EQ(stream[at + 4 + size], 0x36) << at;
    at += 4 + size + 1;
  }
  return frames;
}

struct STpm2Case {
  const char* name;
  size_t bytes;
  std::vector<uint8_t> header;  // the four bytes before the data
};

class Tpm2FrameTest : public testing::TestWithParam<STpm2Case> {};

TEST_P(Tpm2FrameTest, StartTypeSizeDataEnd) {
  const std::vector<uint8_t> data = Bytes(GetParam().bytes);
  std::vector<uint8_t> expected = GetParam().header;
  expected.insert(expected.end(), data.begin(), data.end());
  expected.push_back(0x36);
  EXPECT_EQ(Tpm2Frame(data), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Tpm2FrameTest,
    testing::Values(STpm2Case{"OneLed", 3, {0xC9, 0xDA, 0x00, 0x03}},
                    STpm2Case{"OneRgbwLed", 4, {0xC9, 0xDA, 0x00, 0x04}},
                    STpm2Case{"ThreeHundredLeds", 900, {0xC9, 0xDA, 0x03, 0x84}},
                    STpm2Case{"Full", 65535, {0xC9, 0xDA, 0xFF, 0xFF}}),
    [](const testing::TestParamInfo<STpm2Case>& info) { return info.param.name; });

TEST(Tpm2Keys, LedsMustFitOneFrame) {
  const SKeyCase device{"Device", {{"device", {"/dev/ttyUSB0", 4}}}, "", 0};
  CheckKeyCase(&CTpm2Output::Create, "tpm2", 21845, device);
  CheckKeyCase(&CTpm2Output::Create, "tpm2", 21846,
               {"TooMany", device.keys, "leds must be at most 21845 for a tpm2 output", 3});
  CheckKeyCase(&CTpm2Output::Create, "tpm2", 16383, device, 4);
  CheckKeyCase(&CTpm2Output::Create, "tpm2", 16384,
               {"TooManyRgbw", device.keys,
                "leds must be at most 16383 for a tpm2 output with four channels", 3},
               4);
  CheckKeyCase(&CTpm2Output::Create, "tpm2", 10,
               {"Baud",
                {{"device", {"/dev/ttyUSB0", 4}}, {"baud", {"1000", 5}}},
                "baud must be a standard rate such as 115200",
                5});
  CheckKeyCase(&CTpm2Output::Create, "tpm2", 10,
               {"UnknownKey",
                {{"device", {"/dev/ttyUSB0", 4}}, {"host", {"h", 6}}},
                "unknown key host for an output of type tpm2",
                6});
}

using Tpm2OutputTest = CSerialBoardTest;

TEST_F(Tpm2OutputTest, SendsFramesThroughTheLine) {
  CTpm2Output output("t", 300, {m_link, 1000000, 0});
  output.Show(Pattern(300, 0), GetTimeUs());
  std::vector<uint8_t> stream = Receive(output, 4 + 900 + 1);
  // Shown only once all 905 bytes of the first frame are in, so the result does not depend on how
  // the output treats a frame that arrives during a write.
  output.Show(Pattern(300, 1), GetTimeUs());
  std::vector<uint8_t> more = Receive(output, 4 + 900 + 1);
  stream.insert(stream.end(), more.begin(), more.end());
  EXPECT_EQ(Tpm2Frames(stream),
            (std::vector<std::vector<uint8_t>>{Pattern(300, 0), Pattern(300, 1)}));
}

TEST_F(Tpm2OutputTest, FirstFrameWaitsTheBootTimeWhateverTheBoardSays) {
  // A boot time of one hour in microseconds, far longer than the test runs.
  CTpm2Output output("t", 2, {m_link, 115200, 3600000000});
  output.Show(Pattern(2), GetTimeUs());
  // TPM2 boards send no greeting: an Adalight one does not shorten the wait.
  m_pty->Write("Ada\n");
  RunFor(output, 200);
  EXPECT_TRUE(m_pty->Read().empty());
  // Fifty minutes leaves ample room for the time already spent; a shortened wait would fall below
  // it.
  EXPECT_GT(output.NextTick(), GetTimeUs() + 3000000000);
}

TEST_F(Tpm2OutputTest, UnpluggedDeviceComesBack) {
  CTpm2Output output("t", 3, {m_link, 115200, 0});
  output.Show(Pattern(3, 0), GetTimeUs());
  EXPECT_EQ(Tpm2Frames(Receive(output, 4 + 9 + 1)),
            std::vector<std::vector<uint8_t>>{Pattern(3, 0)});
  Unplug();
  // This frame is shown while the link is gone. The last check expects only the frame shown after
  // Plug, so this one must not turn up late on the new line.
  output.Show(Pattern(3, 1), GetTimeUs());
  RunFor(output, 300);
  EXPECT_EQ(output.PollFd(), -1);
  EXPECT_EQ(output.Status().state, OutputState::Missing);
  Plug();
  output.Show(Pattern(3, 2), GetTimeUs());
  EXPECT_EQ(Tpm2Frames(Receive(output, 4 + 9 + 1)),
            std::vector<std::vector<uint8_t>>{Pattern(3, 2)});
}

}  // namespace
