// How an output ends when the lights show no picture (no client is a source, or the power is
// off), and when the daemon stops: `black` keeps the device black, `release` lets it go once the
// fade is over (it returns to its own programme or holds its last frame, as its type does),
// `colour` shows one colour.
#ifndef TIRAVANED_FRAMEPATH_IDLE_H
#define TIRAVANED_FRAMEPATH_IDLE_H

#include "control/control.h"

enum class IdleEnding { Black, Release, Colour };

struct SIdle {
  IdleEnding ending = IdleEnding::Black;
  SColour colour{0, 0, 0};  // what IdleEnding::Colour shows
};

#endif
