// CFramePath: every output's frame path. New lights are rendered into each output's LED bytes
// by its LED map, held back by the output's delay (every frame, in order) and then shown at once,
// or held (only the newest) until the output's rate limit lets the next frame out; the outputs' own
// polling and timed work run through it too. When the lights show no picture, each output ends
// as its idle says once the daemon's fade is over (black, let go, or an idle colour faded in),
// and the daemon's stop ends them the same way. Time is passed in: nothing here reads the clock.
#ifndef TIRAVANED_FRAMEPATH_FRAMEPATH_H
#define TIRAVANED_FRAMEPATH_FRAMEPATH_H

#include <poll.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "framepath/delayqueue.h"
#include "framepath/idle.h"
#include "framepath/ledmap.h"
#include "outputs/factory.h"
#include "outputs/output.h"
#include "snapshot.h"

// What the lights that go out show: a picture (a client's colours, the lamp, an identify
// pattern), or none because no client is a source, or none because the power is off. Without a
// picture every output ends as its idle says; the idle colour shows only while no client is a
// source (power off is off: such an output ends black).
enum class LightsState { Picture, NoSource, Off };

class CFramePath {
 public:
  // Makes the outputs of config; false with error ("FILE:LINE: text") when one cannot be made,
  // and then nothing changed. With checkonly the outputs only check their keys and open nothing.
  // Called again (a reload), an output whose device is as it was (SameDevice) goes on as it was,
  // its connection, descriptor and counts kept, with the LED map, colour steps, rate and delay
  // of the new config; the outputs that are gone get their black frame first, at nowus.
  bool Setup(const SConfig& config, const std::string& filename, std::string& error,
             bool checkonly = false, int64_t nowus = 0);
  // One output with its map; intervalus: the least time between its frames, 0 for no limit;
  // delayus: how long each frame is held back before that; idle: how it ends.
  void Add(std::unique_ptr<COutput> output, CLedMap map, int64_t intervalus, int64_t delayus = 0,
           SIdle idle = SIdle());
  // How long the lights take to fade when the picture ends (the daemon's fade), microseconds:
  // the idle ending comes when it is over.
  void SetFade(int64_t fadeus) { m_fadeus = fadeus; }

  // lights: one triple per light, the colours now shown, and what they stand for. The lights
  // fade out by themselves when the picture ends; the idle colour fades in under them, and once
  // the fade is over an output that lets go gets one black frame and is let go (LetGo), then
  // nothing until a picture comes back, which takes over at once.
  void Show(const std::vector<uint8_t>& lights, int64_t nowus,
            LightsState state = LightsState::Picture);
  // No picture from now on, and no fade: every output ends at once as its idle says, as at a
  // stop (black, the idle colour, or a black frame and let go); frames held back are dropped.
  void End(int64_t nowus);
  // A frame given per LED (an identify pattern): per output r, g, b per LED, through each
  // output's colour steps but neither its LED map nor its delay, so that it shows at once; frames
  // the delay still holds are dropped.
  void ShowLeds(const std::vector<std::vector<uint8_t>>& leds, int64_t nowus);
  // Runs what is due at nowus: delayed frames whose time has come, held frames whose interval
  // has passed, the idle ending at the end of the fade, the outputs' ticks.
  void OnTick(int64_t nowus);
  // When OnTick next has work; INT64_MAX for never.
  int64_t NextDeadline() const;

  // Appends one pollfd per output; OnPoll takes their results back in the same order.
  void AddPollFds(std::vector<pollfd>& fds) const;
  void OnPoll(const pollfd* fds, int64_t nowus);

  // The daemon's master brightness for every output's colour steps, from the next Show on.
  void SetMaster(double master);
  // A line about the daemon's state for the outputs that show one (the terminal view).
  void SetStatus(const std::string& text);

  // The daemon stops: every output ends as its idle says (End), then each output flushes.
  void Shutdown(int64_t nowus);

  const COutput& Output(size_t i) const { return *m_slots[i].output; }
  // Per output, in order: what last went out to its LEDs, its state and its counts (frame rates
  // left 0).
  std::vector<SWebOutput> Snapshot() const;

 private:
  struct SSlot {
    SSlot(std::unique_ptr<COutput> made, SOutputSetup from, CLedMap leds)
        : output(std::move(made)), setup(std::move(from)), map(std::move(leds)) {}

    std::unique_ptr<COutput> output;
    SOutputSetup setup;  // what the output was made from
    CLedMap map;
    int64_t intervalus = 0;  // 0: no rate limit
    int64_t lastshowus = 0;
    bool pending = false;  // a frame waits for the rate limit
    std::vector<uint8_t> frame;
    CDelayQueue delay{0};  // frames held back by the output's delay, before the rate limit
    SIdle idle;
    bool letgo = true;    // let go, and nothing shown since (so at first)
    bool ending = false;  // the frame before the let-go is on its way through delay and rate
  };

  // Hands frame on to the rate limit: shown now, or held as the newest.
  void Offer(SSlot& slot, int64_t nowus);
  // Offers the delayed frames that are due, oldest first.
  void Release(SSlot& slot, int64_t nowus);
  void ShowSlot(SSlot& slot, int64_t nowus);
  // The frame on its way through the delay, or to the rate limit.
  void Push(SSlot& slot, std::vector<uint8_t> frame, int64_t nowus);
  // m_lights into the slot as m_state asks, weight: how far the fade has come (0 to 1).
  void Take(SSlot& slot, double weight, int64_t nowus);
  // Lets the output go once the frame before it has gone out.
  void CheckLetGo(SSlot& slot, int64_t nowus);
  // How slot ends in m_state: Colour only while no client is a source.
  IdleEnding Ending(const SSlot& slot) const;
  // How far the fade since the picture ended has come at nowus: 0 to 1, 0 with a picture.
  double IdleWeight(int64_t nowus) const;
  // The slot ends as its idle says at once (End).
  void EndSlot(SSlot& slot, int64_t nowus);
  // Flushes them all within one budget.
  static void FlushAll(std::vector<SSlot>& slots, int64_t nowus);

  std::vector<SSlot> m_slots;
  int64_t m_fadeus = 0;
  LightsState m_state = LightsState::NoSource;
  // When the picture ended; kLongAgo when there was none since the start.
  int64_t m_idlesinceus = kLongAgo;
  bool m_faded = true;            // the idle ending has been taken since the picture ended
  std::vector<uint8_t> m_lights;  // the lights last shown
  static constexpr int64_t kLongAgo = std::numeric_limits<int64_t>::min();
};

#endif
