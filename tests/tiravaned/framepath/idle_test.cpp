// The idle endings as a schedule: lights and their state at given times in, what one output was
// shown and when it was let go out, with the next deadline. The daemon's fade is 100 ms.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framepath/framepath.h"

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kFadeUs = 100000;
constexpr int64_t t = 1000000;

// Writes down each frame (its first LED) and each let-go, with the time in milliseconds after t.
class CEventOutput : public COutput {
 public:
  explicit CEventOutput(std::vector<std::string>& events) : COutput("rec", 2), m_events(events) {}
  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override {
    m_events.push_back(Ms(nowus) + " " + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) +
                       "," + std::to_string(rgb[2]));
  }
  void LetGo(int64_t nowus) override { m_events.push_back(Ms(nowus) + " let go"); }

 private:
  static std::string Ms(int64_t nowus) { return std::to_string((nowus - t) / 1000); }
  std::vector<std::string>& m_events;
};

enum class Do { Show, Tick, End };

struct SStep {
  Do what;
  int64_t ms;    // after t
  int grey = 0;  // Show: the light's colour, grey
  LightsState state = LightsState::Picture;
  std::vector<std::string> new_events;  // what this step adds
  int64_t deadlinems = -1;              // after t; -1 for never
};

struct SCase {
  const char* name;
  SIdle idle;
  int64_t delayus;
  std::vector<SStep> steps;
};

void PrintTo(const SCase& c, std::ostream* os) { *os << c.name; }

class IdleSchedule : public testing::TestWithParam<SCase> {};

TEST_P(IdleSchedule, EndsAsItsIdleSays) {
  const SCase& c = GetParam();
  std::vector<std::string> events;
  CFramePath path;
  path.SetFade(kFadeUs);
  CLedMap map(2, "rgb", 1.0);
  map.Map(0, 0, 0);
  path.Add(std::make_unique<CEventOutput>(events), std::move(map), 0, c.delayus, c.idle);
  size_t seen = 0;
  for (size_t i = 0; i < c.steps.size(); i++) {
    const SStep& step = c.steps[i];
    const int64_t nowus = t + step.ms * 1000;
    switch (step.what) {
      case Do::Show:
        path.Show(std::vector<uint8_t>(3, uint8_t(step.grey)), nowus, step.state);
        break;
      case Do::Tick:
        path.OnTick(nowus);
        break;
      case Do::End:
        path.End(nowus);
        break;
    }
    EXPECT_EQ(
        std::vector<std::string>(events.begin() + std::min(seen, events.size()), events.end()),
        step.new_events)
        << "step " << i;
    seen = events.size();
    EXPECT_EQ(path.NextDeadline(), step.deadlinems < 0 ? kNever : t + step.deadlinems * 1000)
        << "step " << i;
  }
}

const SIdle kBlack{IdleEnding::Black};
const SIdle kRelease{IdleEnding::Release};
const SIdle kColour{IdleEnding::Colour, {40, 80, 200}};
const LightsState kPicture = LightsState::Picture, kNoSource = LightsState::NoSource,
                  kOff = LightsState::Off;

INSTANTIATE_TEST_SUITE_P(
    Table, IdleSchedule,
    testing::Values(
        // Nothing was shown yet: a released output gets nothing at the start, the others their
        // ending at once.
        SCase{"ReleaseSendsNothingAtTheStart",
              kRelease,
              0,
              {{Do::Show, 0, 0, kNoSource, {}}, {Do::Tick, 500, 0, kNoSource, {}}}},
        SCase{"BlackAtTheStart", kBlack, 0, {{Do::Show, 0, 0, kNoSource, {"0 0,0,0"}}}},
        SCase{"ColourAtTheStart", kColour, 0, {{Do::Show, 0, 0, kNoSource, {"0 40,80,200"}}}},
        // The fade, then one black frame and the let-go; a new brightness then shows nothing, and
        // a client that starts again takes over at once.
        SCase{"ReleaseAfterTheFade",
              kRelease,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 200, kNoSource, {"10 200,200,200"}, 110},
               {Do::Show, 60, 100, kNoSource, {"60 100,100,100"}, 110},
               {Do::Show, 110, 0, kNoSource, {"110 0,0,0", "110 let go"}},
               {Do::Show, 200, 0, kNoSource, {}},
               {Do::Show, 300, 90, kPicture, {"300 90,90,90"}}}},
        // The lights stood still through the fade: the end of the fade comes by itself.
        SCase{"ReleaseWhenTheFadeTimeIsOver",
              kRelease,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 50, kNoSource, {"10 50,50,50"}, 110},
               {Do::Tick, 109, 0, kNoSource, {}, 110},
               {Do::Tick, 110, 0, kNoSource, {"110 0,0,0", "110 let go"}}}},
        // The delay holds every frame back, the one that ends the fade too; the let-go follows it
        // out.
        SCase{"ReleaseAfterTheDelayedFrame",
              kRelease,
              50000,
              {{Do::Show, 0, 200, kPicture, {}, 50},
               {Do::Tick, 50, 0, kPicture, {"50 200,200,200"}},
               {Do::Show, 60, 0, kNoSource, {}, 110},
               {Do::Tick, 110, 0, kNoSource, {"110 0,0,0"}, 160},
               {Do::Tick, 160, 0, kNoSource, {}, 210},
               {Do::Tick, 210, 0, kNoSource, {"210 0,0,0", "210 let go"}}}},
        // The colour fades in as the picture fades out.
        SCase{"ColourFadesIn",
              kColour,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 200, kNoSource, {"10 200,200,200"}, 110},
               {Do::Show, 60, 100, kNoSource, {"60 120,140,200"}, 110},
               {Do::Show, 110, 0, kNoSource, {"110 40,80,200"}}}},
        SCase{"ColourWhenTheFadeTimeIsOver",
              kColour,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 0, kNoSource, {"10 0,0,0"}, 110},
               {Do::Tick, 110, 0, kNoSource, {"110 40,80,200"}}}},
        // Power off is off: the idle colour does not show.
        SCase{"PowerOffIsBlackForTheColour",
              kColour,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 100, kOff, {"10 100,100,100"}},
               {Do::Show, 110, 0, kOff, {"110 0,0,0"}}}},
        SCase{"PowerOffLetsGo",
              kRelease,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 100, kOff, {"10 100,100,100"}, 110},
               {Do::Show, 110, 0, kOff, {"110 0,0,0", "110 let go"}}}},
        SCase{"BlackKeepsSendingWhatItIsShown",
              kBlack,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::Show, 10, 100, kNoSource, {"10 100,100,100"}},
               {Do::Show, 110, 0, kNoSource, {"110 0,0,0"}},
               {Do::Show, 200, 0, kNoSource, {"200 0,0,0"}}}},
        // The stop (or End) ends at once, whatever the fade.
        SCase{"StopLetsAPictureGoAtOnce",
              kRelease,
              10000000,
              {{Do::Show, 0, 200, kPicture, {}, 10000},
               {Do::End, 5, 0, kPicture, {"5 0,0,0", "5 let go"}},
               {Do::End, 6, 0, kPicture, {}}}},
        SCase{"StopShowsTheColour",
              kColour,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::End, 5, 0, kPicture, {"5 40,80,200"}}}},
        SCase{"StopIsBlack",
              kBlack,
              0,
              {{Do::Show, 0, 200, kPicture, {"0 200,200,200"}},
               {Do::End, 5, 0, kPicture, {"5 0,0,0"}}}}),
    [](const testing::TestParamInfo<SCase>& info) { return info.param.name; });

TEST(DefaultIdle, NetworkControllersAreLetGoTheRestStayBlack) {
  for (const char* type : {"wled", "ddp", "e131", "artnet", "tpm2net"})
    EXPECT_EQ(DefaultIdle(type).ending, IdleEnding::Release) << type;
  for (const char* type : {"adalight", "tpm2", "opc", "ola", "term", "text"})
    EXPECT_EQ(DefaultIdle(type).ending, IdleEnding::Black) << type;
}

}  // namespace
