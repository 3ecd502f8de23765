// CFramePath: every output's frame path. New lights are rendered into each output's LED bytes
// by its LED map, held back by the output's delay (every frame, in order) and then shown at once,
// or held (only the newest) until the output's rate limit lets the next frame out; the outputs' own
// polling and timed work run through it too. Time is passed in: nothing here reads the clock.
#ifndef TIRAVANED_FRAMEPATH_FRAMEPATH_H
#define TIRAVANED_FRAMEPATH_FRAMEPATH_H

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "framepath/delayqueue.h"
#include "framepath/ledmap.h"
#include "outputs/factory.h"
#include "outputs/output.h"
#include "snapshot.h"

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
  // delayus: how long each frame is held back before that.
  void Add(std::unique_ptr<COutput> output, CLedMap map, int64_t intervalus, int64_t delayus = 0);

  // lights: one triple per light, the colours now shown.
  void Show(const std::vector<uint8_t>& lights, int64_t nowus);
  // A frame given per LED (an identify pattern): per output r, g, b per LED, through each
  // output's colour steps but neither its LED map nor its delay, so that it shows at once; frames
  // the delay still holds are dropped.
  void ShowLeds(const std::vector<std::vector<uint8_t>>& leds, int64_t nowus);
  // Runs what is due at nowus: delayed frames whose time has come, held frames whose interval
  // has passed, the outputs' ticks.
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

  // Lights to black: one black frame to every output, then each output flushes.
  void Shutdown(int64_t nowus);

  const COutput& Output(size_t i) const { return *m_slots[i].output; }
  // Per output, in order: what last went out to its LEDs, its state and its counts (frame rates
  // left 0).
  std::vector<SWebOutput> Snapshot() const;

 private:
  struct SSlot {
    std::unique_ptr<COutput> output;
    SOutputSetup setup;  // what the output was made from
    CLedMap map;
    int64_t intervalus = 0;  // 0: no rate limit
    int64_t lastshowus = 0;
    bool pending = false;  // a frame waits for the rate limit
    std::vector<uint8_t> frame;
    CDelayQueue delay{0};  // frames held back by the output's delay, before the rate limit
  };

  // Hands frame on to the rate limit: shown now, or held as the newest.
  void Offer(SSlot& slot, int64_t nowus);
  // Offers the delayed frames that are due, oldest first.
  void Release(SSlot& slot, int64_t nowus);
  void ShowSlot(SSlot& slot, int64_t nowus);
  // One black frame to each, then a flush of them all within one budget.
  static void TurnBlack(std::vector<SSlot>& slots, int64_t nowus);

  std::vector<SSlot> m_slots;
};

#endif
