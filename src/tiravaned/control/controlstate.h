// CControlState: the control state and what it does to the lights. Between the clients' source
// selection and the outputs it turns the lights the selection shows into the lights that go out:
// the selection's own while on in capture mode, the lamp colour on every light in colour mode,
// black while off. A change of power, mode or colour fades from what was shown to what is to be
// shown over the daemon's fade time (the clients' colours keep moving under a fade to capture);
// the master brightness acts later, in each output's colour steps, and at once. The event loop
// owns it; time is passed in and NextDeadline says when the fade steps next.
#ifndef TIRAVANED_CONTROL_CONTROLSTATE_H
#define TIRAVANED_CONTROL_CONTROLSTATE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "control/control.h"

class CControlState {
 public:
  // Called on the loop's thread after every change that applied, with the new state; it must
  // not block.
  using Listener = std::function<void(const SControl&)>;

  // nrlights: the triples of the lights; fadeus: how long a change of power, mode or colour
  // takes to show. Called again (a reload), the state stays; with as many lights as before so do
  // the lights and a fade under way.
  void Setup(size_t nrlights, int64_t fadeus);
  // The state to start with (a kept one), shown without a fade.
  void Restore(const SControl& control);

  const SControl& Control() const { return m_control; }
  // Applies change at nowus; source: the lights the selection shows now. Listeners hear of it
  // when the state changed.
  void Apply(const SControlChange& change, const std::vector<uint8_t>& source, int64_t nowus);
  void AddListener(Listener listener) { m_listeners.push_back(std::move(listener)); }

  // The selection's lights go out as they are: on, capture mode, no fade.
  bool PassesSource() const {
    return m_control.on && m_control.mode == ControlMode::Capture && !m_fading;
  }
  // One step of the fade, when due.
  void OnTick(const std::vector<uint8_t>& source, int64_t nowus);
  // When the fade steps next; INT64_MAX for never.
  int64_t NextDeadline() const;
  // The lights that go out, given the selection's.
  const std::vector<uint8_t>& Lights(const std::vector<uint8_t>& source) const {
    return PassesSource() ? source : m_lights;
  }
  // True once when what goes out changed by the state's doing (a fade step, a new brightness)
  // since the last call, so that the outputs must get the lights again.
  bool TakeChanged() {
    const bool changed = m_changed;
    m_changed = false;
    return changed;
  }

 private:
  // What the state alone would show now, given the selection's lights, into m_target.
  void Target(const std::vector<uint8_t>& source);

  SControl m_control;
  int64_t m_fadeus = 1000000;
  std::vector<uint8_t> m_lights;  // what goes out while the selection's lights do not
  std::vector<uint8_t> m_target;
  bool m_changed = false;
  bool m_fading = false;
  int64_t m_fadestartus = 0;
  int64_t m_nextfadeus = 0;
  std::vector<uint8_t> m_fadefrom;
  std::vector<Listener> m_listeners;
};

#endif
