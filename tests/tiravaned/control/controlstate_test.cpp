// The control state as a schedule: changes, the selection's lights and ticks at given times in,
// the lights that go out and the next deadline out. No clock is read and nothing sleeps.
#include "control/controlstate.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kMs = 1000;

using Rgb = std::vector<uint8_t>;

SControlChange Power(bool on) {
  SControlChange change;
  change.on = on;
  return change;
}

SControlChange Lamp(SColour colour) {
  SControlChange change;
  change.mode = ControlMode::Colour;
  change.colour = colour;
  return change;
}

SControlChange Mode(ControlMode mode) {
  SControlChange change;
  change.mode = mode;
  return change;
}

SControlChange Colour(SColour colour) {
  SControlChange change;
  change.colour = colour;
  return change;
}

SControlChange Brightness(double brightness) {
  SControlChange change;
  change.brightness = brightness;
  return change;
}

struct SStep {
  int64_t nowus;
  bool apply;  // change is applied at nowus; else a tick
  SControlChange change;
  Rgb source;  // the selection's lights at nowus
  Rgb out;     // what goes out after the step
  bool passes;
  bool changed;  // TakeChanged after the step
  int64_t deadlineus;
};

SStep Apply(int64_t nowus, SControlChange change, Rgb source, Rgb out, bool passes, bool changed,
            int64_t deadlineus) {
  return {nowus, true, change, source, out, passes, changed, deadlineus};
}

SStep Tick(int64_t nowus, Rgb source, Rgb out, bool passes, bool changed, int64_t deadlineus) {
  return {nowus, false, {}, source, out, passes, changed, deadlineus};
}

void RunSchedule(int64_t fadeus, const std::vector<SStep>& steps) {
  CControlState state;
  state.Setup(1, fadeus);
  state.TakeChanged();
  for (size_t i = 0; i < steps.size(); i++) {
    const SStep& step = steps[i];
    if (step.apply)
      state.Apply(step.change, step.source, step.nowus);
    else
      state.OnTick(step.source, step.nowus);
    EXPECT_EQ(state.Lights(step.source), step.out) << "step " << i;
    EXPECT_EQ(state.PassesSource(), step.passes) << "step " << i;
    EXPECT_EQ(state.TakeChanged(), step.changed) << "step " << i;
    EXPECT_EQ(state.NextDeadline(), step.deadlineus) << "step " << i;
  }
}

TEST(ControlStateTest, PowerFadesOutAndBackToTheMovingCapture) {
  const Rgb film = {200, 100, 0}, next = {100, 100, 100};
  RunSchedule(100 * kMs,
              {
                  Tick(0, film, film, true, false, kNever),
                  // Off: from what goes out to black, a step every 20 ms.
                  Apply(1000 * kMs, Power(false), film, film, false, true, 1020 * kMs),
                  Tick(1010 * kMs, film, film, false, false, 1020 * kMs),
                  Tick(1020 * kMs, film, {160, 80, 0}, false, true, 1040 * kMs),
                  Tick(1100 * kMs, film, {0, 0, 0}, false, true, kNever),
                  // Frames taken while off change nothing.
                  Tick(1500 * kMs, next, {0, 0, 0}, false, false, kNever),
                  // On: towards the capture as it is at each step.
                  Apply(2000 * kMs, Power(true), next, {0, 0, 0}, false, true, 2020 * kMs),
                  Tick(2050 * kMs, film, {100, 50, 0}, false, true, 2070 * kMs),
                  Tick(2100 * kMs, next, next, true, true, kNever),
              });
}

TEST(ControlStateTest, LampAndItsColourFadeButAColourForLaterDoesNot) {
  const Rgb film = {0, 0, 200};
  RunSchedule(
      100 * kMs,
      {
          // In capture mode a colour is only kept for later.
          Apply(0, Colour({255, 136, 0}), film, film, true, false, kNever),
          Apply(1000 * kMs, Mode(ControlMode::Colour), film, film, false, true, 1020 * kMs),
          Tick(1050 * kMs, film, {128, 68, 100}, false, true, 1070 * kMs),
          Tick(1100 * kMs, film, {255, 136, 0}, false, true, kNever),
          // A new lamp colour fades too, from the middle of the old fade when one is under way.
          Apply(2000 * kMs, Colour({0, 0, 0}), film, {255, 136, 0}, false, true, 2020 * kMs),
          Tick(2050 * kMs, film, {128, 68, 0}, false, true, 2070 * kMs),
          Apply(2060 * kMs, Lamp({0, 255, 0}), film, {128, 68, 0}, false, true, 2080 * kMs),
          Tick(2160 * kMs, film, {0, 255, 0}, false, true, kNever),
          // Off and on again in lamp mode: the lamp colour, whatever the clients send.
          Apply(3000 * kMs, Power(false), film, {0, 255, 0}, false, true, 3020 * kMs),
          Tick(3100 * kMs, film, {0, 0, 0}, false, true, kNever),
          Apply(3200 * kMs, Power(true), film, {0, 0, 0}, false, true, 3220 * kMs),
          Tick(3300 * kMs, film, {0, 255, 0}, false, true, kNever),
          Apply(4000 * kMs, Mode(ControlMode::Capture), film, {0, 255, 0}, false, true, 4020 * kMs),
          Tick(4100 * kMs, film, film, true, true, kNever),
      });
}

TEST(ControlStateTest, BrightnessActsAtOnceAndNoFadeTimeMeansAtOnce) {
  const Rgb film = {10, 20, 30};
  RunSchedule(0, {
                     // Brightness acts in the outputs' colour steps: the lights stay, the
                     // outputs must render them again.
                     Apply(0, Brightness(0.4), film, film, true, true, kNever),
                     Apply(kMs, Brightness(0.4), film, film, true, false, kNever),
                     Apply(2 * kMs, Lamp({1, 2, 3}), film, {1, 2, 3}, false, true, kNever),
                     Apply(3 * kMs, Power(false), film, {0, 0, 0}, false, true, kNever),
                 });
}

TEST(ControlStateTest, ListenersHearEveryChangeThatApplied) {
  CControlState state;
  state.Setup(1, 0);
  std::vector<SControl> heard;
  state.AddListener([&](const SControl& control) { heard.push_back(control); });
  const Rgb film = {0, 0, 0};
  state.Apply(Brightness(0.5), film, 0);
  state.Apply(Brightness(0.5), film, 1);  // no change: nothing heard
  state.Apply(Power(false), film, 2);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].brightness, 0.5);
  EXPECT_TRUE(heard[0].on);
  EXPECT_FALSE(heard[1].on);
  EXPECT_EQ(heard[1], state.Control());
}

TEST(ControlStateTest, RestoreShowsTheKeptStateWithoutAFade) {
  CControlState state;
  state.Setup(2, 1000 * kMs);
  SControl kept;
  kept.mode = ControlMode::Colour;
  kept.colour = {9, 8, 7};
  state.Restore(kept);
  EXPECT_EQ(state.Control(), kept);
  EXPECT_EQ(state.Lights({1, 1, 1, 1, 1, 1}), Rgb({9, 8, 7, 9, 8, 7}));
  EXPECT_EQ(state.NextDeadline(), kNever);
  EXPECT_TRUE(state.TakeChanged());
}

}  // namespace
