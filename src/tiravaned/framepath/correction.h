// CCorrection: the colour steps of one output, from its LEDs' colours to the bytes it sends, in
// this order: white balance, brightness (the output's own times the daemon's master brightness),
// a current limit over the whole frame, gamma, and the device's channel order. Everything is
// computed in floating point and rounded once, at the end.
#ifndef TIRAVANED_FRAMEPATH_CORRECTION_H
#define TIRAVANED_FRAMEPATH_CORRECTION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct SCorrection {
  std::array<double, 3> white{1.0, 1.0, 1.0};  // factors 0 to 1 on red, green and blue
  double brightness = 1.0;                     // factor 0 to 1 on every channel
  double limitma = 0.0;                        // milliamperes the strip may draw; 0: no limit
  double ledma = 60.0;                         // milliamperes of one LED at 255,255,255
};

class CCorrection {
 public:
  // order: one of rgb rbg grb gbr brg bgr; gamma: out = in ^ gamma on 0..1.
  CCorrection(const SCorrection& settings, double gamma, const std::string& order);

  // The daemon's master brightness, a factor 0 to 1 on top of the output's own; 1 at first.
  void SetMaster(double master);

  // rgb: leds triples red, green, blue; out: leds triples in the device's order.
  void Apply(const uint8_t* rgb, size_t leds, uint8_t* out) const;

  // Undoes the channel order alone: bytes as Apply made them, back to red, green, blue per LED.
  void Unorder(const uint8_t* bytes, size_t leds, uint8_t* rgb) const;

  // The current the frame draws after white balance and brightness, in milliamperes: ledma x
  // (r + g + b) / 765 summed over the LEDs.
  double EstimateMa(const uint8_t* rgb, size_t leds) const;

 private:
  uint8_t Byte(double channel) const;
  // The factors and the table from the output's own factors and the master brightness.
  void Compute();

  std::array<double, 3> m_own;  // white balance times the output's brightness, per channel
  double m_master = 1.0;
  std::array<double, 3> m_factor;  // m_own times m_master, per input channel
  std::array<int, 3> m_source;     // output channel k takes input channel m_source[k]
  double m_gamma;
  double m_ledma;
  double m_limitma;
  // The final byte of each input channel value while the limit does not act, per channel.
  std::array<std::array<uint8_t, 256>, 3> m_table;
};

#endif
