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
    for (size_t l = 0; l < config.lights.size(); l++) {
      const SLightConfig& light = config.lights[l];
      if (light.output != o) continue;
      map.Map(l, light.first, light.last);
      setup.lights.push_back(light);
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
    slots.push_back({std::move(output),
                     std::move(setup),
                     std::move(map),
                     oc.rate > 0 ? std::llround(1e6 / oc.rate) : 0,
                     0,
                     false,
                     {}});
    slots.back().delay = CDelayQueue(std::llround(oc.delay * 1e6));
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
    if (old.delay.DelayUs() == slot.delay.DelayUs()) slot.delay = std::move(old.delay);
  }
  std::vector<SSlot> gone;
  for (size_t i = 0; i < m_slots.size(); i++) {
    if (kept[i]) continue;
    Log(LogLevel::Info, "output " + m_slots[i].setup.name + " closed");
    gone.push_back(std::move(m_slots[i]));
  }
  TurnBlack(gone, nowus);
  m_slots = std::move(slots);

  for (const SLightConfig& light : config.lights)
    Log(LogLevel::Debug, "light " + light.name + ": output " + config.outputs[light.output].name +
                             " LEDs " + std::to_string(light.first) + "-" +
                             std::to_string(light.last) + ", h " + FormatShortest(light.hstart) +
                             "-" + FormatShortest(light.hend) + ", v " +
                             FormatShortest(light.vstart) + "-" + FormatShortest(light.vend));
  return true;
}

void CFramePath::Add(std::unique_ptr<COutput> output, CLedMap map, int64_t intervalus,
                     int64_t delayus) {
  m_slots.push_back({std::move(output), {}, std::move(map), intervalus, 0, false, {}});
  m_slots.back().delay = CDelayQueue(delayus);
}

void CFramePath::Show(const std::vector<uint8_t>& lights, int64_t nowus) {
  for (SSlot& slot : m_slots) {
    if (slot.delay.DelayUs() > 0) {
      slot.delay.Push(slot.map.Render(lights), nowus);
      Release(slot, nowus);
      continue;
    }
    slot.frame = slot.map.Render(lights);
    Offer(slot, nowus);
  }
}

void CFramePath::ShowLeds(const std::vector<std::vector<uint8_t>>& leds, int64_t nowus) {
  for (size_t o = 0; o < m_slots.size() && o < leds.size(); o++) {
    SSlot& slot = m_slots[o];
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
  for (SSlot& slot : m_slots) {
    Release(slot, nowus);
    if (slot.pending && nowus >= slot.lastshowus + slot.intervalus) ShowSlot(slot, nowus);
    if (slot.output->NextTick() <= nowus) slot.output->Tick(nowus);
  }
}

int64_t CFramePath::NextDeadline() const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  for (const SSlot& slot : m_slots) {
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

void CFramePath::Shutdown(int64_t nowus) { TurnBlack(m_slots, nowus); }

void CFramePath::TurnBlack(std::vector<SSlot>& slots, int64_t nowus) {
  // The black frame goes out at once: frames still held back by a delay or the rate are dropped.
  for (SSlot& slot : slots) {
    slot.delay.Clear();
    slot.pending = false;
    slot.output->Show(std::vector<uint8_t>(slot.output->LedCount() * slot.map.Channels(), 0),
                      nowus);
  }
  // One budget for all outputs, so that a stop takes well under a second however many stall;
  // the flushes themselves wait on the clock, so what is left is read from it between them.
  const int64_t endus = nowus + kFlushUs;
  for (SSlot& slot : slots) slot.output->Flush(std::max<int64_t>(0, endus - GetTimeUs()));
}

void CFramePath::ShowSlot(SSlot& slot, int64_t nowus) {
  slot.output->Show(slot.frame, nowus);
  slot.lastshowus = nowus;
  slot.pending = false;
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
