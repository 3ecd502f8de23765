// The web view's state as JSON, for GET /api/state and for each event of GET /events:
//   {"lights": [{"name", "hscan": [start, end], "vscan": [start, end], "output",
//                "leds": [first, last], "rgb": [r, g, b]}...],
//    "outputs": [{"name", "type", "target", "leds": [[r, g, b]...], "state", "error", "fps",
//                 "frames", "errors"}...],
//    "clients": [{"id", "address", "priority", "source", "fps"}...],
//    "pattern": null or {"name", "left", and for led "output", "led", for light "light", for walk
//                "walk": [the LED lit per output]},
//    "frames": frames received}
// on one line.
//
// The live events carry what changes alone, so that a wall of thousands of lights costs a few
// bytes a light: the layout, once from GET /api/layout,
//   {"layout": id, "lights": [{"name", "hscan", "vscan", "output", "leds"}...],
//    "outputs": [{"name", "type", "target", "leds": LED count}...]}
// and then in each event the colours as base64 of their bytes (r, g, b per light and per LED),
//   {"layout": id, "rgb": base64, "outputs": [{"leds": base64, "state", "error", "fps",
//    "frames", "errors"}...], and "clients", "pattern", "frames", "control" and "mqtt" as above}
// where id names the layout the colours go with (another after a reload). An output whose LEDs
// show its lights' colours unchanged (each LED its last light's, black where none lies: no
// colour steps, no delay) has "leds": null, and the page paints them from "rgb".
#ifndef TIRAVANED_WEB_STATEJSON_H
#define TIRAVANED_WEB_STATEJSON_H

#include <string>

#include "snapshot.h"

std::string StateJson(const SWebSnapshot& snapshot);
// The same appended to out, which may have room reserved for it.
void AppendStateJson(const SWebSnapshot& snapshot, std::string& out);

// The layout of GET /api/layout; a snapshot without one has no lights and no outputs.
std::string LayoutJson(const SWebLayout* layout);
// An event's state, appended to out.
void AppendEventJson(const SWebSnapshot& snapshot, std::string& out);
std::string EventJson(const SWebSnapshot& snapshot);

// The pattern part of the state: null while none runs.
std::string PatternJson(const SWebPattern& pattern);

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

#endif
