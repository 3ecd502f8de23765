/*
 * Turns the X11 client's own command-line options into settings for the capture run. The
 * constructor extends the inherited option string, and ParseExtraFlag then handles one option
 * letter per call. A malformed or out-of-range value leaves as a thrown std::string, while letters
 * it does not know pass without effect.
 */
#include "flagmanagerX11.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "textutils.h"

namespace {

// The timer needs at least one microsecond, and twice the interval must fit its 64-bit
// microsecond arithmetic.
bool IntervalFitsTimer(double seconds) {
  // Rounding comes first, so 0.0000004 seconds becomes 0 microseconds and is refused.
  const double usecs = std::round(seconds * 1000000.0);
  return usecs >= 1.0 && usecs < std::ldexp(1.0, 62);
}

// The vertical-blank waiter sleeps until count + 1 consecutive counter values have passed, a
// divisor that must fit an int.
bool VblankCountFitsWaiter(double count) { return std::round(count) < 2147483647.0; }

}  // namespace

CFlagManagerX11::CFlagManagerX11()
    : m_interval(0.1), m_pixels(-1), m_method(1), m_debug(false), m_debugdisplay(nullptr) {
  // In getopt's syntax i and u require an argument, x takes none, and the double colon makes d's
  // optional: a display name must be attached, as in -d:1.
  m_optstring += "i:u:xd::";
  m_sync = true;
}

void CFlagManagerX11::PrintUsage() {
  std::cout << "Usage: tiravane-X11 [OPTION]\n"
               "\n"
               "  options:\n"
               "\n"
               "  -p  priority, from 0 to 255, default is 128\n"
               "  -s  address:[port], set the address and optional port to connect to\n"
               "  -o  add libtiravane option, syntax: [light:]option=value\n"
               "  -l  list libtiravane options\n"
               "  -i  set the interval in seconds, default is 0.1\n"
               "      prefix the value with v to wait for a number of vertical blanks instead\n"
               "  -u  set the number of pixels/rows to use\n"
               "      default is 64 for xrender and 16 for xgetimage\n"
               "  -x  use XGetImage instead of XRender\n"
               "  -d  debug mode\n"
               "  -f  fork\n"
               "  -y  set the sync mode, default is on, valid options are \"on\" and \"off\"\n"
               "\n"
            << std::flush;
}

void CFlagManagerX11::ParseExtraFlag(int&, char**&, int& c, char*& optarg) {
  if (c == 'i') {
    const std::string argument = optarg;
    const bool vblank = !argument.empty() && argument[0] == 'v';
    const std::string value = vblank ? argument.substr(1) : argument;

    // Infinity and not-a-number read as numbers too; neither is a usable interval.
    if (sscanf(value.c_str(), "%lf", &m_interval) != 1 || !std::isfinite(m_interval) ||
        m_interval <= 0.0 || (!vblank && !IntervalFitsTimer(m_interval)))
      throw "Wrong value " + value + " for interval";
    // The sign carries the unit: v2 is stored as -2, two vertical blanks, while 0.5 stays 0.5
    // seconds. v0.5 is refused for being below one blank.
    if (vblank) {
      if (m_interval < 1.0 || !VblankCountFitsWaiter(m_interval))
        throw "Wrong value " + value + " for vblank interval";
      m_interval = -m_interval;
    }
  } else if (c == 'u') {
    if (!ScanInt(optarg, m_pixels) || m_pixels <= 0)
      throw "Wrong value " + std::string(optarg) + " for pixels";
  } else if (c == 'x') {
    m_method = 0;
  } else if (c == 'd') {
    m_debug = true;
    if (optarg) {
      // The text is copied first, so the pointer refers to this object's own string and holds
      // while that string is left unchanged.
      m_debugdisplaybuf = optarg;
      m_debugdisplay = m_debugdisplaybuf.c_str();
    }
  }
}
