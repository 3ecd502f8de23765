/*
 * Reports on a config that has been parsed, where each light already has its output's index and
 * LEDs inside it. Both reports rest on the number of lights per LED: the warnings turn the LEDs
 * with none or with several into text ranges, and the summary counts those with at least one.
 */
#include "config/checkreport.h"

#include "textutils.h"

namespace {

// Listed ranges per warning: a pattern of single gaps should not fill the screen.
constexpr size_t kMaxRanges = 8;

// Per LED of the output, the number of lights that set it.
std::vector<int> LightsPerLed(const SConfig& config, size_t output) {
  // Counted as differences, so that wide ranges cost no more than narrow ones; their running sum
  // is the count.
  std::vector<int> counts(config.outputs[output].leds + 1, 0);
  // A light on LEDs 2-4 adds 1 at index 2 and takes 1 away at 5. The extra last element takes the
  // decrement of a light that ends on the last LED, and is dropped after the summing.
  for (const SLightConfig& light : *config.lights) {
    if (light.output != output) continue;
    counts[light.first]++;
    counts[light.last + 1]--;
  }
  for (size_t led = 1; led < counts.size(); led++) counts[led] += counts[led - 1];
  counts.pop_back();
  return counts;
}

// "LED 5 is" or "LEDs 0-3, 7 are" for the LEDs where fault holds, empty when there are none.
template <typename F>
std::string Ranges(const std::vector<int>& counts, F fault) {
  std::vector<std::string> ranges;
  size_t leds = 0;
  for (size_t led = 0; led < counts.size();) {
    if (!fault(counts[led])) {
      led++;
      continue;
    }
    // On leaving the inner loop, end is the last LED of an unbroken run of faults: counts 0 0 1 0
    // give "0-1" and "3".
    size_t end = led;
    while (end + 1 < counts.size() && fault(counts[end + 1])) end++;
    ranges.push_back(end == led ? std::to_string(led)
                                : std::to_string(led) + "-" + std::to_string(end));
    // LEDs are counted, not ranges, since the wording depends on them: the single range 0-3 still
    // needs "LEDs" and "are".
    leds += end - led + 1;
    led = end + 1;
  }
  if (ranges.empty()) return "";
  std::string text = leds == 1 ? "LED " : "LEDs ";
  for (size_t i = 0; i < ranges.size() && i < kMaxRanges; i++)
    text += (i == 0 ? "" : ", ") + ranges[i];
  if (ranges.size() > kMaxRanges)
    text += " and " + std::to_string(ranges.size() - kMaxRanges) + " more ranges";
  return text + (leds == 1 ? " is" : " are");
}

std::string Plural(size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::vector<std::string> CoverageWarnings(const SConfig& config) {
  std::vector<std::string> warnings;
  for (size_t o = 0; o < config.outputs.size(); o++) {
    const std::vector<int> counts = LightsPerLed(config, o);
    const std::string prefix = "output " + config.outputs[o].name + ": ";
    const std::string unset = Ranges(counts, [](int n) { return n == 0; });
    if (!unset.empty()) warnings.push_back(prefix + unset + " set by no light");
    const std::string shared = Ranges(counts, [](int n) { return n > 1; });
    if (!shared.empty()) warnings.push_back(prefix + shared + " set by more than one light");
  }
  return warnings;
}

std::string ConfigSummary(const SConfig& config, const std::string& filename,
                          const std::vector<std::string>& targets) {
  std::string text = filename + ": " + Plural(config.outputs.size(), "output") + ", " +
                     Plural(config.lights->size(), "light") + "\n";
  for (size_t o = 0; o < config.outputs.size(); o++) {
    const SOutputConfig& output = config.outputs[o];
    size_t lights = 0, set = 0;
    for (const SLightConfig& light : *config.lights) lights += light.output == o;
    // An LED that several lights set counts once here, so this can be less than the sum of the
    // lights' widths.
    for (int n : LightsPerLed(config, o)) set += n > 0;
    // A list of targets shorter than the outputs is allowed: the rest are shown without " to ".
    const std::string target = o < targets.size() ? targets[o] : "";
    text += "output " + output.name + ": " + output.type.value +
            (target.empty() ? "" : " to " + target) + ", " + Plural(output.leds, "LED") + "; " +
            Plural(lights, "light") + (lights == 1 ? " sets " : " set ") + std::to_string(set) +
            " of them\n";
  }
  const SMqttConfig& mqtt = config.mqtt;
  if (mqtt.on)
    text += "mqtt: broker " + HostPortText(mqtt.host, mqtt.port) +
            (mqtt.username.empty() ? "" : " as " + mqtt.username) + (mqtt.tls ? ", TLS" : "") +
            (mqtt.topic.empty() ? "" : ", topic " + mqtt.topic) + ", discovery " +
            (mqtt.discovery ? "under " + mqtt.discoveryprefix : "off") + "\n";
  return text;
}
