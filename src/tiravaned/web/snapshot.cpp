/*
 * Builds the layout that snapshots share and compares two snapshots field by field.
 */
#include "snapshot.h"

std::shared_ptr<const SWebLayout> MakeWebLayout(uint64_t id, SharedLights lights,
                                                std::vector<SWebOutputInfo> outputs) {
  auto layout = std::make_shared<SWebLayout>();
  layout->id = id;
  // One list per output, empty for an output without lights, so an output's index is valid here
  // too.
  layout->runs.resize(outputs.size());
  const std::vector<SLightConfig>& all = *lights;
  for (size_t i = 0; i < all.size(); i++) {
    // A light whose output index is out of range gets no run but still counts: if light 0 is
    // skipped, the next run names light 1.
    if (all[i].output < outputs.size())
      layout->runs[all[i].output].push_back({static_cast<uint32_t>(i), all[i].first, all[i].last});
  }
  layout->lights = std::move(lights);
  // Moved only after the loop, whose range check needs the size of outputs.
  layout->outputs = std::move(outputs);
  return layout;
}

// Layouts compare by pointer, so a rebuilt one differs even with equal contents. Equal sizes are
// established first, which lets the loops index both sides.
bool SameView(const SWebSnapshot& a, const SWebSnapshot& b) {
  // The time a pattern has left is no change of its own: the page counts it down.
  if (a.layout != b.layout || a.lights != b.lights || a.control != b.control || a.mqtt != b.mqtt ||
      a.outputs.size() != b.outputs.size() || a.clients.size() != b.clients.size() ||
      a.pattern.name != b.pattern.name || a.pattern.walkled != b.pattern.walkled)
    return false;
  for (size_t i = 0; i < a.outputs.size(); i++) {
    const SWebOutput &x = a.outputs[i], &y = b.outputs[i];
    if (x.leds != y.leds || x.state != y.state || x.error != y.error || x.fps != y.fps)
      return false;
  }
  for (size_t i = 0; i < a.clients.size(); i++) {
    const SWebClient &x = a.clients[i], &y = b.clients[i];
    if (x.id != y.id || x.address != y.address || x.priority != y.priority ||
        x.source != y.source || x.fps != y.fps)
      return false;
  }
  return true;
}
