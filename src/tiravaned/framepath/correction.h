// CCorrection: the colour steps of one output, from its LEDs' colours to the bytes it sends, in
// this order: white balance, brightness (the output's own times the daemon's master brightness),
// a current limit over the whole frame, gamma, for RGBW strips the split into red, green, blue
// and white, and the device's channel order. Everything is computed in floating point and rounded
// once, at the end.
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
  double ledma = 60.0;                         // milliamperes of one LED with every channel at 255
  // Four-channel orders: the white channel takes over what red, green and blue share; off, it
  // stays 0.
  bool whiteextract = true;
  // The colour the white LED makes at full, 0 to 255 per channel, at least one above 0.
  std::array<double, 3> whiteled{255.0, 255.0, 255.0};
};

// The channels of an order: 3, or 4 with white.
inline int OrderChannels(const std::string& order) { return order.size() == 4 ? 4 : 3; }

class CCorrection {
 public:
  // order: the channels r, g, b (and w for RGBW strips) in the device's order, such as grb or
  // grbw; gamma: out = in ^ gamma on 0..1.
  CCorrection(const SCorrection& settings, double gamma, const std::string& order);

  // 3, or 4 for an order with white.
  int Channels() const { return m_channels; }

  // The daemon's master brightness, a factor 0 to 1 on top of the output's own; 1 at first.
  void SetMaster(double master);

  // rgb: leds triples red, green, blue; out: leds times Channels() bytes in the device's order.
  void Apply(const uint8_t* rgb, size_t leds, uint8_t* out) const;
  // True when every byte out is a table's look-up of one channel in: three channels and no
  // current limit, the usual strip. Output channel k is then Table(k)[rgb[Source(k)]].
  bool ByTable() const { return m_channels == 3 && m_limitma <= 0; }
  const uint8_t* Table(int k) const { return m_table[m_source[k]].data(); }
  int Source(int k) const { return m_source[k]; }

  // The colours that bytes as Apply made them stand for: red, green, blue per LED, the channel
  // order undone and the white LED's light mixed back in (the gamma stays).
  void Unorder(const uint8_t* bytes, size_t leds, uint8_t* rgb) const;

  // The current the frame draws after white balance and brightness, in milliamperes: ledma x the
  // LED's channels (after the white split for RGBW) / (255 x Channels()) summed over the LEDs.
  double EstimateMa(const uint8_t* rgb, size_t leds) const;

 private:
  // The white split of one LED's red, green and blue (0 to 255): how much white takes, and what
  // is left of each in place.
  double Split(std::array<double, 3>& level) const;
  // One LED from its red, green and blue after gamma, in the device's order.
  void Put(std::array<double, 3> level, uint8_t* out) const;
  double Gamma(double channel) const;
  uint8_t Byte(double channel) const;
  // The factors and the tables from the output's own factors and the master brightness.
  void Compute();

  int m_channels;
  std::array<double, 3> m_own;  // white balance times the output's brightness, per channel
  double m_master = 1.0;
  std::array<double, 3> m_factor;  // m_own times m_master, per input channel
  std::array<int, 4> m_source;     // output channel k takes channel m_source[k] (3: white)
  bool m_extract;
  std::array<double, 3> m_whiteled;  // the white LED's light per channel, fractions 0 to 1
  double m_gamma;
  double m_ledma;
  double m_limitma;
  // Per channel, each input value's level after the steps while the limit does not act: the
  // final byte for three channels, the level before the white split for four.
  std::array<std::array<uint8_t, 256>, 3> m_table;
  std::array<std::array<double, 256>, 3> m_level;
};

#endif
