// The identify patterns as functions of the request and the time since their start, on the rig of
// 100 LEDs that starts at the bottom centre and runs clockwise, and the player's schedule.
#include "identify/pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "identify/patternjson.h"
#include "identify/patternplayer.h"
#include "identify/patternscene.h"
#include "rigconfig.h"

namespace {

// Expected wherever no change lies ahead: a pattern that holds still, or a player that runs
// nothing.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The tests address outputs and lights by index, so the order in this configuration matters: wall
// is output 0, desk is output 1, and lamp comes after the rig's 100 lights. A section put in
// between would shift the numbers the tests below expect.
SPatternScene RigScene() {
  SConfig config;
  std::string error;
  // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
  // function that returns a scene.
  EXPECT_TRUE(
      ParseConfig("[output wall]\ntype = text\nleds = 100\n"
                  "[output desk]\ntype = text\nleds = 3\n" RIG_LAYOUT
                  "[light lamp]\noutput = desk\nleds = 1-2\nhscan = 0 1\nvscan = 0.9 1\n",
                  "t.conf", config, error))
      << error;
  return PatternScene(config);
}

// LED n takes bytes 3n to 3n + 2, red first, so LED 5 is bytes 15 to 17. Nothing checks the range:
// led must be below leds.size() / 3.
std::vector<uint8_t> Led(const std::vector<uint8_t>& leds, int led) {
  return {leds[led * 3], leds[led * 3 + 1], leds[led * 3 + 2]};
}

struct SResolveCase {
  const char* name;
  SPatternRequest request;
  std::string error;  // empty: resolves
  PatternKind kind = PatternKind::Sides;
  size_t index = 0;  // led: the output; light: the light
  int led = 0;
};

// GoogleTest finds this through the argument's namespace and prints the row's name with a failure;
// without it the struct would show as raw bytes.
void PrintTo(const SResolveCase& c, std::ostream* out) { *out << c.name; }

class ResolvePatternTest : public testing::TestWithParam<SResolveCase> {};

TEST_P(ResolvePatternTest, NamesTheFieldThatIsWrong) {
  const SResolveCase& c = GetParam();
  std::optional<SPattern> pattern;
  std::string error;
  // The return value and the error text must agree: true goes with an empty error, false with a
  // message that starts with the field at fault.
  EXPECT_EQ(ResolvePattern(RigScene(), c.request, pattern, error), c.error.empty());
  EXPECT_EQ(error, c.error);
  // "off" succeeds yet yields no pattern, so an empty optional alone does not mean failure; only
  // the return value tells the two apart.
  if (!c.error.empty() || c.request.pattern == "off") {
    EXPECT_FALSE(pattern);
    return;
  }
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->kind, c.kind);
  // index means the output here and the light below, so each is compared only for the kind that
  // uses it. The zeros in the rows of other kinds are not checked.
  if (c.kind == PatternKind::Led) {
    EXPECT_EQ(pattern->output, c.index);
    EXPECT_EQ(pattern->led, c.led);
  }
  if (c.kind == PatternKind::Light) {
    EXPECT_EQ(pattern->light, c.index);
  }
}

// An LED that was given but is no number, as distinct from one that was left out.
const double kNaN = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePatternTest,
    testing::Values(
        SResolveCase{"Sides", {"sides", {}, {}, {}}, "", PatternKind::Sides, 0, 0},
        SResolveCase{"WalkIgnoresOtherFields", {"walk", "x", 7, {}}, "", PatternKind::Walk, 0, 0},
        SResolveCase{"Channels", {"channels", {}, {}, {}}, "", PatternKind::Channels, 0, 0},
        SResolveCase{"Off", {"off", {}, {}, {}}, "", PatternKind::Sides, 0, 0},
        SResolveCase{"Led", {"led", "desk", 2, {}}, "", PatternKind::Led, 1, 2},
        SResolveCase{"LastLed", {"led", "wall", 99, {}}, "", PatternKind::Led, 0, 99},
        SResolveCase{"Light", {"light", {}, {}, "rig-3"}, "", PatternKind::Light, 2, 0},
        SResolveCase{"Unknown",
                     {"blink", {}, {}, {}},
                     "pattern: one of sides, walk, led, light, channels or off"},
        SResolveCase{"Missing",
                     {"", {}, {}, {}},
                     "pattern: one of sides, walk, led, light, channels or off"},
        SResolveCase{
            "LedWithoutOutput", {"led", {}, 5, {}}, "output: the output whose LED to light"},
        SResolveCase{"LedOfNoOutput", {"led", "nope", 5, {}}, "output: no output named nope"},
        SResolveCase{"LedWithoutNumber",
                     {"led", "wall", {}, {}},
                     "led: a whole number from 0 to 99, an LED of output wall"},
        SResolveCase{"LedPastTheEnd",
                     {"led", "wall", 100, {}},
                     "led: a whole number from 0 to 99, an LED of output wall"},
        SResolveCase{"LedBelowZero",
                     {"led", "desk", -1, {}},
                     "led: a whole number from 0 to 2, an LED of output desk"},
        SResolveCase{"LedFraction",
                     {"led", "wall", 2.5, {}},
                     "led: a whole number from 0 to 99, an LED of output wall"},
        SResolveCase{"LedNotANumber",
                     {"led", "wall", kNaN, {}},
                     "led: a whole number from 0 to 99, an LED of output wall"},
        SResolveCase{
            "LightWithoutName", {"light", {}, {}, {}}, "light: the light whose LEDs to light"},
        SResolveCase{"LightOfNoName", {"light", {}, {}, "rig-0"}, "light: no light named rig-0"}),
    [](const testing::TestParamInfo<SResolveCase>& info) { return info.param.name; });

struct SJsonCase {
  const char* body;
  std::string error;  // empty: parses into request
  SPatternRequest request;
};

TEST(PatternJsonTest, ReadsTheFieldsAndTheirTypes) {
  // The byte in a syntax error counts from 1: the object without its closing brace is 17 bytes
  // long, and the error is at byte 18, just past its end. Unknown fields such as "extra" are
  // accepted, while null does not pass for a name.
  const SJsonCase cases[] = {
      {R"({"pattern":"sides"})", "", {"sides", {}, {}, {}}},
      {R"({"pattern":"led","output":"wall","led":5})", "", {"led", "wall", 5, {}}},
      {R"({"pattern":"light","light":"rig-3"})", "", {"light", {}, {}, "rig-3"}},
      {R"({"pattern":"off","extra":[1]})", "", {"off", {}, {}, {}}},
      // Left to ResolvePattern, which names the field: a pattern or LED of the wrong type.
      {R"({"pattern":7,"led":"5"})", "", {"", {}, kNaN, {}}},
      {R"({"pattern":"led","output":3})", "output: the name of an output", {}},
      {R"({"pattern":"light","light":null})", "light: the name of a light", {}},
      {R"(["walk"])", "a JSON object expected, such as {\"pattern\":\"walk\"}", {}},
      {R"({"pattern":"walk")", "not JSON (at byte 18)", {}},
  };
  for (const SJsonCase& c : cases) {
    SCOPED_TRACE(c.body);
    SPatternRequest request;
    std::string error;
    EXPECT_EQ(ParsePatternRequest(c.body, request, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    // After a failed parse the content of request is left unchecked, so the rows with an error
    // give an empty one.
    if (!c.error.empty()) continue;
    EXPECT_EQ(request.pattern, c.request.pattern);
    EXPECT_EQ(request.output, c.request.output);
    EXPECT_EQ(request.light, c.request.light);
    // ASSERT, because the comparison below dereferences both values once request.led is set.
    ASSERT_EQ(request.led.has_value(), c.request.led.has_value());
    if (request.led) {
      // NaN is unequal even to itself, so == alone would fail the row whose LED is the string "5".
      EXPECT_TRUE(*request.led == *c.request.led ||
                  (std::isnan(*request.led) && std::isnan(*c.request.led)));
    }
  }
}

TEST(PatternFrameTest, SidesShowStartCornerDirectionAndCounts) {
  const SPatternScene scene = RigScene();
  const std::vector<std::vector<uint8_t>> frame = PatternFrame(scene, {PatternKind::Sides}, 0);
  ASSERT_EQ(frame.size(), 2u);
  ASSERT_EQ(frame[0].size(), 300u);
  // The rig's first LED is white; from it the bottom runs left, then the left side up, the top
  // left to right, the right side down and the bottom back to the centre. Each run brightens from
  // its start to its end; the channel that lights says the side.
  struct SRun {
    // The runs leave no gap: with LED 0 they make 1 + 15 + 18 + 32 + 18 + 16 = 100 LEDs. Blue
    // comes twice because the start at the centre splits the bottom in two.
    int first, last;
    std::vector<uint8_t> colour;  // at full brightness
  } runs[] = {
      {1, 15, {0, 0, 255}},  {16, 33, {255, 255, 0}}, {34, 65, {255, 0, 0}},
      {66, 83, {0, 255, 0}}, {84, 99, {0, 0, 255}},
  };
  EXPECT_EQ(Led(frame[0], 0), (std::vector<uint8_t>{255, 255, 255}));
  for (const SRun& run : runs) {
    SCOPED_TRACE("LEDs " + std::to_string(run.first) + "-" + std::to_string(run.last));
    EXPECT_EQ(Led(frame[0], run.last), run.colour);
    // Starting from 0 requires the first LED of a run to be lit too, however dim.
    int previous = 0;
    for (int led = run.first; led <= run.last; led++) {
      const std::vector<uint8_t> c = Led(frame[0], led);
      // The left side lights red and green together, so the brightest channel serves as the level
      // for each colour.
      const int level = std::max({c[0], c[1], c[2]});
      // The side must be readable at each brightness: a dim LED already shows all channels of its
      // colour and no other.
      for (int k = 0; k < 3; k++) EXPECT_EQ(c[k] > 0, run.colour[k] > 0) << "LED " << led;
      // Strictly brighter, since two equal neighbours would not show which way the run goes.
      EXPECT_GT(level, previous) << "LED " << led;
      previous = level;
    }
  }
  // Lights that are no layout's stay dark.
  EXPECT_EQ(frame[1], std::vector<uint8_t>(9, 0));
}

TEST(PatternFrameTest, LedAndLightLightTheirLedsAlone) {
  const SPatternScene scene = RigScene();
  // Output 0, LED 5. The light's index is the fourth field, which is why the lamp below needs two
  // zeros before its 100.
  std::vector<std::vector<uint8_t>> frame = PatternFrame(scene, {PatternKind::Led, 0, 5}, 0);
  for (int led = 0; led < 100; led++)
    EXPECT_EQ(Led(frame[0], led), std::vector<uint8_t>(3, led == 5 ? 255 : 0)) << led;
  EXPECT_EQ(frame[1], std::vector<uint8_t>(9, 0));
  // The light "lamp" is the 101st light, on LEDs 1-2 of desk.
  frame = PatternFrame(scene, {PatternKind::Light, 0, 0, 100}, 0);
  EXPECT_EQ(frame[0], std::vector<uint8_t>(300, 0));
  // LED 0 of desk is not the lamp's, so three zero bytes come before its two white LEDs.
  EXPECT_EQ(frame[1], (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255}));
  // A still pattern has no next change, so it asks for no redraw.
  EXPECT_EQ(PatternNextChangeUs({PatternKind::Led}, 0), kNever);
}

// Walk and channels as schedules: {time since the start} -> what is lit, and the next change.
TEST(PatternFrameTest, WalkMovesFourLedsASecondAlongEachOutput) {
  const SPatternScene scene = RigScene();
  // A step lasts 250000 us, and each output wraps at its own length. At 24750000 us, step 99
  // lights LED 99 of wall and 99 % 3 = 0 of desk; one step later wall is back at 0 while desk
  // moves on to 1. The next change is always later than the time asked about: at exactly 250000 it
  // is 500000.
  struct SStep {
    int64_t elapsedus;
    int wall, desk;  // the LED lit on each output
    int64_t nextus;
  } steps[] = {
      {0, 0, 0, 250000},       {249999, 0, 0, 250000},      {250000, 1, 1, 500000},
      {750000, 3, 0, 1000000}, {24750000, 99, 0, 25000000}, {25000000, 0, 1, 25250000},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.elapsedus);
    const SPattern walk{PatternKind::Walk};
    // The index told and the frame drawn are held to the same row, so they cannot disagree
    // unnoticed.
    EXPECT_EQ(PatternWalkLed(scene, walk, 0, step.elapsedus), step.wall);
    EXPECT_EQ(PatternWalkLed(scene, walk, 1, step.elapsedus), step.desk);
    EXPECT_EQ(PatternNextChangeUs(walk, step.elapsedus), step.nextus);
    const std::vector<std::vector<uint8_t>> frame = PatternFrame(scene, walk, step.elapsedus);
    for (int led = 0; led < 100; led++)
      ASSERT_EQ(Led(frame[0], led), std::vector<uint8_t>(3, led == step.wall ? 255 : 0)) << led;
    EXPECT_EQ(Led(frame[1], step.desk), std::vector<uint8_t>(3, 255));
  }
}

TEST(PatternFrameTest, ChannelsShowRedGreenBlueWhiteASecondEach) {
  const SPatternScene scene = RigScene();
  // The colours repeat after four seconds. 2500000 us falls in the third second, so it is blue
  // until 3000000; 4000000 us is red again.
  struct SStep {
    int64_t elapsedus;
    std::vector<uint8_t> colour;
    int64_t nextus;
  } steps[] = {
      {0, {255, 0, 0}, 1000000},           {999999, {255, 0, 0}, 1000000},
      {1000000, {0, 255, 0}, 2000000},     {2500000, {0, 0, 255}, 3000000},
      {3000000, {255, 255, 255}, 4000000}, {4000000, {255, 0, 0}, 5000000},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.elapsedus);
    const SPattern channels{PatternKind::Channels};
    EXPECT_EQ(PatternNextChangeUs(channels, step.elapsedus), step.nextus);
    // Both outputs are covered: unlike sides, channels also lights LEDs that belong to no layout.
    for (const std::vector<uint8_t>& leds : PatternFrame(scene, channels, step.elapsedus))
      for (size_t led = 0; led < leds.size() / 3; led++)
        ASSERT_EQ(Led(leds, int(led)), step.colour) << led;
  }
}

// The player: {event at now} -> running, NextDeadline, whether the frame changed.
TEST(PatternPlayerTest, RunsUntilAskedOrTwoMinutesAtMost) {
  // One player goes through all the steps, so each row builds on the state the rows before it
  // left; a row moved or removed changes what the later ones should expect.
  CPatternPlayer player(RigScene());
  // Times here are absolute, and the deadline is the earlier of the next change and the start plus
  // 120 s. Walk started at 10 s is due at 10.25 s; sides never changes, so from 20 s its only
  // deadline is the end at 140 s. One microsecond before that it still runs, and at 140 s it is
  // over.
  struct SStep {
    const char* event;  // "walk", "sides", "off", "tick"
    int64_t nowus;
    bool running;
    int64_t deadline;
    bool changed;
  } steps[] = {
      {"tick", 1000, false, kNever, false},
      {"off", 2000, false, kNever, false},  // nothing ran: nothing changes
      {"walk", 10000000, true, 10250000, true},
      {"tick", 10100000, true, 10250000, false},
      {"tick", 10250000, true, 10500000, true},
      {"sides", 20000000, true, 140000000, true},  // in place of walk, its own two minutes
      {"tick", 139999999, true, 140000000, false},
      {"tick", 140000000, false, kNever, true},
      {"walk", 150000000, true, 150250000, true},
      {"off", 150100000, false, kNever, true},
  };
  for (const SStep& step : steps) {
    const std::string event = step.event;
    SCOPED_TRACE(event + " " + std::to_string(step.nowus));
    if (event == "walk") player.Start(SPattern{PatternKind::Walk}, step.nowus);
    if (event == "sides") player.Start(SPattern{PatternKind::Sides}, step.nowus);
    if (event == "off") player.Start(std::nullopt, step.nowus);
    if (event == "tick") player.OnTick(step.nowus);
    EXPECT_EQ(player.Running(), step.running);
    EXPECT_EQ(player.NextDeadline(), step.deadline);
    // Reading the flag also clears it: walk's start reports a change, and the tick 0.1 s later
    // reports none. Hence one call for each step.
    EXPECT_EQ(player.TakeChanged(), step.changed);
    // An empty frame means that no pattern claims the lights, which is not the same as a frame of
    // black LEDs.
    EXPECT_EQ(player.Frame(step.nowus).empty(), !step.running);
  }
}

TEST(PatternPlayerTest, StatusTellsWhatRunsAndWhatWalkLights) {
  CPatternPlayer player(RigScene());
  EXPECT_EQ(player.Status(0).name, "");
  player.Start(SPattern{PatternKind::Walk}, 1000000);
  // Two seconds after its start walk has made 8 steps: LED 8 of wall and 8 % 3 = 2 of desk. Of the
  // 120 s, 118 are left.
  SPatternStatus status = player.Status(3000000);
  EXPECT_EQ(status.name, "walk");
  EXPECT_EQ(status.leftus, 118000000);
  EXPECT_EQ(status.walkled, (std::vector<int>{8, 2}));
  // Replaces the walk without an "off" in between; the list of walk's LEDs must then be empty
  // again.
  player.Start(SPattern{PatternKind::Led, 1, 2}, 0);
  status = player.Status(0);
  EXPECT_EQ(status.name, "led");
  EXPECT_EQ(status.output, "desk");
  EXPECT_EQ(status.led, 2);
  EXPECT_TRUE(status.walkled.empty());
}

}  // namespace
