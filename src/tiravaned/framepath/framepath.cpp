#include "framepath/framepath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "log.h"
#include "numbers.h"
#include "outputs/factory.h"
#include "timeutils.h"

namespace {

constexpr int64_t kFlushUs = 600000;

}  // namespace

bool CFramePath::Setup(const SConfig& config, const std::string& filename, std::string& error,
                       bool checkonly, int64_t nowus) {
  std::vector<SSlot> slots;
  // Per new slot, the old one it goes on from; -1 for an output made anew.
  std::vector<int> from;
  std::vector<bool> kept(m_slots.size(), false);
  for (size_t o = 0; o < config.outputs.size(); o++) {
    const SOutputConfig& oc = config.outputs[o];
    SOutputSetup setup;
    setup.name = oc.name;
    setup.type = oc.type.value;
    setup.leds = oc.leds;
    setup.channels = OrderChannels(oc.order);
    setup.line = oc.line;
    setup.typeline = oc.type.line;
    setup.keys = oc.keys;
    setup.checkonly = checkonly;
    CLedMap map(oc.leds, oc.order, oc.gamma, oc.correction);
    // Only an output that draws its lights keeps them: an LED wall has tens of thousands.
    const bool draws = oc.type.value == "term";
    for (size_t l = 0; l < config.lights->size(); l++) {
      const SLightConfig& light = (*config.lights)[l];
      if (light.output != o) continue;
      map.Map(l, light.first, light.last);
      if (draws) setup.lights.push_back(light);
    }
    int old = -1;
    for (size_t i = 0; i < m_slots.size() && old < 0; i++)
      if (!kept[i] && SameDevice(m_slots[i].setup, setup)) old = static_cast<int>(i);
    std::unique_ptr<COutput> output;
    if (old >= 0) {
      kept[old] = true;
    } else {
      int errorline = oc.line;
      std::string text;
      output = CreateOutput(setup, text, errorline);
      if (!output) {
        error = filename + ":" + std::to_string(errorline) + ": " + text;
        return false;
      }
    }
    from.push_back(old);
    SSlot slot(std::move(output), std::move(setup), std::move(map));
    slot.intervalus = oc.rate > 0 ? std::llround(1e6 / oc.rate) : 0;
    slot.delay = CDelayQueue(std::llround(oc.delay * 1e6));
    slot.idle = oc.idle.value_or(DefaultIdle(oc.type.value));
    slots.push_back(std::move(slot));
  }

  // Everything could be made: the kept outputs move over with their frames in flight.
  for (size_t o = 0; o < slots.size(); o++) {
    if (from[o] < 0) continue;
    SSlot& old = m_slots[from[o]];
    SSlot& slot = slots[o];
    slot.output = std::move(old.output);
    slot.lastshowus = old.lastshowus;
    slot.pending = old.pending;
    slot.frame = std::move(old.frame);
    slot.letgo = old.letgo;
    slot.ending = old.ending;
    if (old.delay.DelayUs() == slot.delay.DelayUs()) slot.delay = std::move(old.delay);
  }
  std::vector<SSlot> gone;
  for (size_t i = 0; i < m_slots.size(); i++) {
    if (kept[i]) continue;
    Log(LogLevel::Info, "output " + m_slots[i].setup.name + " closed");
    gone.push_back(std::move(m_slots[i]));
  }
  for (SSlot& slot : gone) EndSlot(slot, nowus);
  FlushAll(gone, nowus);
  m_slots = std::move(slots);
  SetFade(std::llround(config.daemon.fade * 1e6));

  // Written out only when they are logged: an LED wall has tens of thousands.
  for (size_t l = 0; LogEnabled(LogLevel::Debug) && l < config.lights->size(); l++) {
    const SLightConfig& light = (*config.lights)[l];
    Log(LogLevel::Debug, "light " + light.name + ": output " + config.outputs[light.output].name +
                             " LEDs " + std::to_string(light.first) + "-" +
                             std::to_string(light.last) + ", h " + FormatShortest(light.hstart) +
                             "-" + FormatShortest(light.hend) + ", v " +
                             FormatShortest(light.vstart) + "-" + FormatShortest(light.vend));
  }
  return true;
}

void CFramePath::Add(std::unique_ptr<COutput> output, CLedMap map, int64_t intervalus,
                     int64_t delayus, SIdle idle) {
  SSlot slot(std::move(output), {}, std::move(map));
  slot.intervalus = intervalus;
  slot.delay = CDelayQueue(delayus);
  slot.idle = idle;
  m_slots.push_back(std::move(slot));
}

void CFramePath::Show(const std::vector<uint8_t>& lights, int64_t nowus, LightsState state) {
  if (state != LightsState::Picture && m_state == LightsState::Picture) {
    m_idlesinceus = nowus;
    m_faded = false;
  }
  m_state = state;
  m_lights = lights;
  const double weight = IdleWeight(nowus);
  if (weight >= 1.0) m_faded = true;
  for (SSlot& slot : m_slots) Take(slot, weight, nowus);
}

double CFramePath::IdleWeight(int64_t nowus) const {
  if (m_state == LightsState::Picture) return 0.0;
  if (m_idlesinceus == kLongAgo || m_fadeus <= 0) return 1.0;
  return std::clamp(static_cast<double>(nowus - m_idlesinceus) / m_fadeus, 0.0, 1.0);
}

IdleEnding CFramePath::Ending(const SSlot& slot) const {
  if (slot.idle.ending == IdleEnding::Colour && m_state == LightsState::Off)
    return IdleEnding::Black;
  return slot.idle.ending;
}

void CFramePath::Take(SSlot& slot, double weight, int64_t nowus) {
  if (m_state == LightsState::Picture) {
    slot.letgo = false;
    slot.ending = false;
    if (slot.delay.DelayUs() > 0) {
      Push(slot, slot.map.Render(m_lights), nowus);
    } else {
      // Into the frame the slot holds, as Push would move it there: a wall's frame of tens of
      // thousands of LEDs then takes no allocation.
      slot.map.Render(m_lights, slot.frame);
      Offer(slot, nowus);
    }
    return;
  }
  switch (Ending(slot)) {
    case IdleEnding::Black:
      Push(slot, slot.map.Render(m_lights), nowus);
      break;
    case IdleEnding::Colour:
      Push(slot, slot.map.Render(m_lights, slot.idle.colour, weight), nowus);
      break;
    case IdleEnding::Release:
      // Let go, or about to be: what follows (a new brightness, say) shows nothing.
      if (slot.letgo || slot.ending) break;
      if (weight < 1.0) {
        Push(slot, slot.map.Render(m_lights), nowus);
        break;
      }
      slot.ending = true;
      Push(slot, slot.map.Render({}), nowus);
      break;
  }
}

void CFramePath::Push(SSlot& slot, std::vector<uint8_t> frame, int64_t nowus) {
  if (slot.delay.DelayUs() > 0) {
    slot.delay.Push(frame, nowus);
    Release(slot, nowus);
    return;
  }
  slot.frame = std::move(frame);
  Offer(slot, nowus);
}

void CFramePath::CheckLetGo(SSlot& slot, int64_t nowus) {
  if (!slot.ending || slot.pending || slot.delay.Size() > 0) return;
  slot.ending = false;
  slot.letgo = true;
  slot.output->LetGo(nowus);
}

void CFramePath::ShowLeds(const std::vector<std::vector<uint8_t>>& leds, int64_t nowus) {
  m_state = LightsState::Picture;
  for (size_t o = 0; o < m_slots.size() && o < leds.size(); o++) {
    SSlot& slot = m_slots[o];
    slot.letgo = false;
    slot.ending = false;
    slot.delay.Clear();
    slot.frame = slot.map.Correct(leds[o]);
    Offer(slot, nowus);
  }
}

void CFramePath::Offer(SSlot& slot, int64_t nowus) {
  slot.pending = true;
  if (slot.intervalus == 0 || nowus >= slot.lastshowus + slot.intervalus) ShowSlot(slot, nowus);
}

void CFramePath::Release(SSlot& slot, int64_t nowus) {
  while (slot.delay.Pop(nowus, slot.frame)) Offer(slot, nowus);
}

void CFramePath::OnTick(int64_t nowus) {
  // The fade is over without lights that say so (they stood still): the idle ending now.
  if (!m_faded && m_state != LightsState::Picture && nowus >= m_idlesinceus + m_fadeus) {
    m_faded = true;
    for (SSlot& slot : m_slots)
      if (Ending(slot) != IdleEnding::Black) Take(slot, 1.0, nowus);
  }
  for (SSlot& slot : m_slots) {
    Release(slot, nowus);
    if (slot.pending && nowus >= slot.lastshowus + slot.intervalus) ShowSlot(slot, nowus);
    if (slot.output->NextTick() <= nowus) slot.output->Tick(nowus);
  }
}

int64_t CFramePath::NextDeadline() const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  for (const SSlot& slot : m_slots) {
    // The end of the fade matters to the outputs that end in a way of their own.
    if (!m_faded && m_state != LightsState::Picture && Ending(slot) != IdleEnding::Black)
      deadline = std::min(deadline, m_idlesinceus + m_fadeus);
    if (slot.pending) deadline = std::min(deadline, slot.lastshowus + slot.intervalus);
    deadline = std::min({deadline, slot.delay.NextDeadline(), slot.output->NextTick()});
  }
  return deadline;
}

void CFramePath::AddPollFds(std::vector<pollfd>& fds) const {
  for (const SSlot& slot : m_slots)
    fds.push_back({slot.output->PollFd(), slot.output->PollEvents(), 0});
}

void CFramePath::OnPoll(const pollfd* fds, int64_t nowus) {
  for (size_t i = 0; i < m_slots.size(); i++)
    if (fds[i].fd >= 0 && fds[i].revents) m_slots[i].output->OnPoll(fds[i].revents, nowus);
}

void CFramePath::SetMaster(double master) {
  for (SSlot& slot : m_slots) slot.map.SetMaster(master);
}

void CFramePath::SetStatus(const std::string& text) {
  for (SSlot& slot : m_slots) slot.output->SetStatus(text);
}

void CFramePath::Shutdown(int64_t nowus) {
  End(nowus);
  FlushAll(m_slots, nowus);
}

void CFramePath::End(int64_t nowus) {
  if (m_state == LightsState::Picture) m_state = LightsState::NoSource;
  m_idlesinceus = kLongAgo;
  m_faded = true;
  for (SSlot& slot : m_slots) EndSlot(slot, nowus);
}

void CFramePath::EndSlot(SSlot& slot, int64_t nowus) {
  // What ends the picture goes out at once: frames still held back by a delay or the rate are
  // dropped.
  slot.delay.Clear();
  slot.pending = false;
  const IdleEnding ending = Ending(slot);
  if (ending == IdleEnding::Release && slot.letgo) return;
  slot.output->Show(slot.map.Render({}, slot.idle.colour, ending == IdleEnding::Colour ? 1 : 0),
                    nowus);
  slot.ending = false;
  slot.letgo = ending == IdleEnding::Release;
  if (slot.letgo) slot.output->LetGo(nowus);
}

void CFramePath::FlushAll(std::vector<SSlot>& slots, int64_t nowus) {
  // One budget for all outputs, so that a stop takes well under a second however many stall;
  // the flushes themselves wait on the clock, so what is left is read from it between them.
  const int64_t endus = nowus + kFlushUs;
  for (SSlot& slot : slots) slot.output->Flush(std::max<int64_t>(0, endus - GetTimeUs()));
}

void CFramePath::ShowSlot(SSlot& slot, int64_t nowus) {
  slot.output->Show(slot.frame, nowus);
  slot.lastshowus = nowus;
  slot.pending = false;
  CheckLetGo(slot, nowus);
}

std::vector<SWebOutput> CFramePath::Snapshot() const {
  std::vector<SWebOutput> outputs;
  for (const SSlot& slot : m_slots) {
    SWebOutput output;
    // The colours the LEDs show: the bytes that went out, read back through the channel order;
    // black before any did.
    output.leds = slot.map.Unorder(slot.output->LastSent());
    output.leds.resize(static_cast<size_t>(slot.output->LedCount()) * 3);
    const SOutputStatus& status = slot.output->Status();
    output.state = OutputStateName(status.state);
    output.error = status.error;
    output.errors = status.errors;
    output.frames = status.frames;
    outputs.push_back(std::move(output));
  }
  return outputs;
}
