#include "snapshot.h"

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
