/*
 * Builds the text of a config with 16 lights clockwise around the screen, from top1 at the left
 * end of the top edge, where light number i sets LED i.
 */
#include "config/builtinconfig.h"

#include <sstream>
#include <vector>

#include "protocol.h"

namespace {

// Four significant digits: 0.15 + 0.7 / 3 becomes 0.3833.
std::string Fraction(double value) {
  std::ostringstream text;
  text.precision(4);
  text << value;
  return text.str();
}

}  // namespace

std::string DefaultConfigText() {
  struct SRegion {
    std::string name;
    double hstart, hend, vstart, vend;
  };
  std::vector<SRegion> regions;
  // The side lights share the height left between the top and bottom strips, 0.15 to 0.85.
  const double side = 0.7 / 3;
  for (int i = 0; i < 5; i++)
    regions.push_back({"top" + std::to_string(i + 1), i / 5.0, (i + 1) / 5.0, 0.0, 0.15});
  for (int i = 0; i < 3; i++)
    regions.push_back(
        {"right" + std::to_string(i + 1), 0.9, 1.0, 0.15 + i * side, 0.15 + (i + 1) * side});
  // Counted from the right: bottom1 spans 0.8 to 1, bottom5 0 to 0.2.
  for (int i = 0; i < 5; i++)
    regions.push_back({"bottom" + std::to_string(i + 1), (4 - i) / 5.0, (5 - i) / 5.0, 0.85, 1.0});
  for (int i = 0; i < 3; i++)
    regions.push_back(
        {"left" + std::to_string(i + 1), 0.0, 0.1, 0.85 - (i + 1) * side, 0.85 - i * side});

  std::ostringstream text;
  text << "[daemon]\nlisten = 127.0.0.1:" << kDefaultPort
       << "\n\n[output term]\ntype = term\nleds = " << regions.size() << "\n";
  for (size_t i = 0; i < regions.size(); i++) {
    const SRegion& r = regions[i];
    text << "\n[light " << r.name << "]\noutput = term\nleds = " << i
         << "\nhscan = " << Fraction(r.hstart) << " " << Fraction(r.hend)
         << "\nvscan = " << Fraction(r.vstart) << " " << Fraction(r.vend) << "\n";
  }
  return text.str();
}
