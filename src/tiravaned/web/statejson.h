// The web view's state as JSON, for GET /api/state and for each event of GET /events:
//   {"lights": [{"name", "hscan": [start, end], "vscan": [start, end], "output",
//                "leds": [first, last], "rgb": [r, g, b]}...],
//    "outputs": [{"name", "type", "target", "leds": [[r, g, b]...], "state", "error", "fps",
//                 "frames", "errors"}...],
//    "clients": [{"id", "address", "priority", "source", "fps"}...],
//    "pattern": null or {"name", "left", and for led "output", "led", for light "light", for walk
//                "walk": [the LED lit per output]},
//    "frames": frames received}
// on one line, so that it fits one server-sent event.
#ifndef TIRAVANED_WEB_STATEJSON_H
#define TIRAVANED_WEB_STATEJSON_H

#include <string>

#include "snapshot.h"

std::string StateJson(const SWebSnapshot& snapshot);
// The same appended to out, which may have room reserved for it.
void AppendStateJson(const SWebSnapshot& snapshot, std::string& out);

// The pattern part of the state: null while none runs.
std::string PatternJson(const SWebPattern& pattern);

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

#endif
