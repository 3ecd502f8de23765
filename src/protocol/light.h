// One of the daemon's lights as the handshake reports it: a name and a screen region given as
// fractions 0 to 1 of the screen width (h) and height (v).
#ifndef PROTOCOL_LIGHT_H
#define PROTOCOL_LIGHT_H

#include <string>

struct Light {
  std::string name;
  double hstart = 0;
  double hend = 1;
  double vstart = 0;
  double vend = 1;
};

inline bool operator==(const Light& a, const Light& b) {
  return a.name == b.name && a.hstart == b.hstart && a.hend == b.hend && a.vstart == b.vstart &&
         a.vend == b.vend;
}
inline bool operator!=(const Light& a, const Light& b) { return !(a == b); }

#endif
