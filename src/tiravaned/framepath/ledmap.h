// Turns the lights' colours into one output's final bytes: each light's colour on its LEDs,
// then the output's colour steps (CCorrection: white balance, brightness, current limit, gamma,
// the white split of RGBW strips and channel order).
#ifndef TIRAVANED_FRAMEPATH_LEDMAP_H
#define TIRAVANED_FRAMEPATH_LEDMAP_H

#include <cstdint>
#include <string>
#include <vector>

#include "control/control.h"
#include "framepath/correction.h"

class CLedMap {
 public:
  // order: the device's channel order (CCorrection).
  CLedMap(int ledcount, const std::string& order, double gamma,
          const SCorrection& correction = SCorrection());

  // Light `light` (an index into the colours Render gets) sets LEDs first to last; a later
  // call wins on shared LEDs.
  void Map(size_t light, int first, int last);

  // The daemon's master brightness, on top of the output's own (CCorrection::SetMaster).
  void SetMaster(double master) { m_correction.SetMaster(master); }
  // The bytes per LED: 3, or 4 for RGBW.
  int Channels() const { return m_correction.Channels(); }

  // lights: one rgb triple per light. bytes gets Channels() bytes per LED (unmapped LEDs show
  // black); its room is kept from frame to frame.
  void Render(const std::vector<uint8_t>& lights, std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Render(const std::vector<uint8_t>& lights) const {
    std::vector<uint8_t> bytes;
    Render(lights, bytes);
    return bytes;
  }
  // The same over a colour on every LED, mapped or not, at weight 0 to 1: an idle colour that
  // fades in under lights that fade out.
  std::vector<uint8_t> Render(const std::vector<uint8_t>& lights, const SColour& under,
                              double weight) const;
  // The colour steps alone, for colours given per LED (a pattern): leds holds r, g, b per LED;
  // LEDs it does not reach are 0.
  std::vector<uint8_t> Correct(const std::vector<uint8_t>& leds) const;
  // The colours that bytes Render made stand for on the LEDs: r, g, b per LED again, the channel
  // order undone and white mixed back in (the gamma stays: it is what the LEDs get).
  std::vector<uint8_t> Unorder(const std::vector<uint8_t>& bytes) const;

 private:
  std::vector<int> m_ledlight;  // per LED the light it shows, -1 for none
  size_t m_unmapped;            // LEDs that show no light
  size_t m_reach = 0;           // the bytes of lights that hold every mapped LED's light
  CCorrection m_correction;
};

#endif
