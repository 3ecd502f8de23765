/*
 * Keeps, for each LED, the index of the light it shows, and turns the lights' colours into an
 * output's bytes. Map fills that table and keeps two sums beside it, from which Render can tell
 * that no LED needs a check. The plain Render goes straight through lookup tables where the colour
 * steps allow it, and otherwise gathers the whole frame first; the fading Render does its mix and
 * then hands over to Correct. Unorder goes the other way, from bytes to colours.
 */
#include "framepath/ledmap.h"

#include <algorithm>
#include <cmath>

// m_unmapped is counted from m_ledlight, so m_ledlight must stay declared before it.
CLedMap::CLedMap(int ledcount, const std::string& order, double gamma,
                 const SCorrection& correction)
    : m_ledlight(ledcount, -1),
      m_unmapped(m_ledlight.size()),
      m_correction(correction, gamma, order) {}

void CLedMap::Map(size_t light, int first, int last) {
  for (int led = std::max(first, 0); led <= last && led < static_cast<int>(m_ledlight.size());
       led++) {
    // Counted down only on an LED's first light, so overlapping ranges don't count an LED twice.
    if (m_ledlight[led] < 0) m_unmapped--;
    m_ledlight[led] = static_cast<int>(light);
  }
  // Light 4 needs bytes 12 to 14, so a reach of 15. It never shrinks when a later call takes the
  // LEDs over; too high a value only sends Render down the checked path.
  if (first <= last) m_reach = std::max(m_reach, light * 3 + 3);
}

void CLedMap::Render(const std::vector<uint8_t>& lights, std::vector<uint8_t>& bytes) const {
  const size_t count = m_ledlight.size();
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  auto colour = [&](size_t led) {
    const int light = m_ledlight[led];
    return light < 0 || static_cast<size_t>(light) * 3 + 2 >= lights.size() ? kBlack
                                                                            : &lights[light * 3];
  };
  if (m_correction.ByTable()) {
    // The usual strip in one pass: each LED's light straight through the three tables.
    bytes.resize(count * 3);
    const uint8_t *t0 = m_correction.Table(0), *t1 = m_correction.Table(1),
                  *t2 = m_correction.Table(2);
    const int s0 = m_correction.Source(0), s1 = m_correction.Source(1), s2 = m_correction.Source(2);
    uint8_t* out = bytes.data();
    // Source picks the colour that goes into each byte: with s0 at 1, green comes first, through
    // t0.
    auto put = [&](const uint8_t* in) {
      out[0] = t0[in[s0]];
      out[1] = t1[in[s1]];
      out[2] = t2[in[s2]];
      out += 3;
    };
    if (m_unmapped == 0 && lights.size() >= m_reach) {
      // Every LED shows a light that lights holds (an LED wall, say): no LED to check. The
      // lights' address is taken once, since the byte stores could alias the vector's pointer.
      const uint8_t* const in = lights.data();
      for (const int light : m_ledlight) put(in + static_cast<size_t>(light) * 3);
    } else {
      for (size_t led = 0; led < count; led++) put(colour(led));
    }
    return;
  }
  // The limit looks at the whole frame first, and RGBW splits each LED: the colours first.
  std::vector<uint8_t> colours(count * 3);
  for (size_t led = 0; led < count; led++) std::copy_n(colour(led), 3, &colours[led * 3]);
  bytes.resize(count * m_correction.Channels());
  m_correction.Apply(colours.data(), count, bytes.data());
}

std::vector<uint8_t> CLedMap::Render(const std::vector<uint8_t>& lights, const SColour& under,
                                     double weight) const {
  const double base[3] = {under.r * weight, under.g * weight, under.b * weight};
  std::vector<uint8_t> colours(m_ledlight.size() * 3, 0);
  for (size_t led = 0; led < m_ledlight.size(); led++) {
    int light = m_ledlight[led];
    const bool lit = light >= 0 && static_cast<size_t>(light) * 3 + 2 < lights.size();
    for (int k = 0; k < 3; k++) {
      // The sum can pass 255: a light at 200 over 100 at weight 0.5 gives 250, but at weight 1 it
      // gives 300, cut to 255.
      const double v = (lit ? lights[light * 3 + k] : 0) + base[k];
      colours[led * 3 + k] = static_cast<uint8_t>(std::min(255L, std::lround(v)));
    }
  }
  return Correct(colours);
}

std::vector<uint8_t> CLedMap::Correct(const std::vector<uint8_t>& leds) const {
  const size_t count = m_ledlight.size();
  std::vector<uint8_t> colours;
  const std::vector<uint8_t>* from = &leds;
  // Apply reads count * 3 bytes, so a frame of another length is first cut or padded with 0.
  if (leds.size() != count * 3) {
    colours.assign(count * 3, 0);
    std::copy_n(leds.begin(), std::min(leds.size(), colours.size()), colours.begin());
    from = &colours;
  }
  std::vector<uint8_t> bytes(count * m_correction.Channels());
  m_correction.Apply(from->data(), count, bytes.data());
  return bytes;
}

std::vector<uint8_t> CLedMap::Unorder(const std::vector<uint8_t>& bytes) const {
  // The LED count comes from bytes, not from the map; a last, incomplete LED is dropped.
  const size_t leds = bytes.size() / m_correction.Channels();
  std::vector<uint8_t> rgb(leds * 3, 0);
  m_correction.Unorder(bytes.data(), leds, rgb.data());
  return rgb;
}
