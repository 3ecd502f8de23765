// POST /api/pattern: starts an identify pattern ({"pattern":"walk"}, {"pattern":"led",
// "output":"wall","led":5}, ...) or ends the one that runs ({"pattern":"off"}). The request is
// checked here, on the web server's thread, against the lights and outputs of the newest
// snapshot, so that a wrong name or number is answered 400 at once, naming the field; then it goes
// to the event loop through the control inbox, without waiting for the loop (which checks it
// again against its own config, in case a reload came between).
#ifndef TIRAVANED_WEB_PATTERNROUTE_H
#define TIRAVANED_WEB_PATTERNROUTE_H

#include <functional>
#include <memory>
#include <string>

#include "control/controlinbox.h"
#include "identify/pattern.h"
#include "snapshotboard.h"
#include "webroute.h"

// What the patterns know of the view's layout: its outputs and lights (no layouts, which only
// the loop's own scene needs).
SPatternScene LayoutScene(const SWebLayout& layout);

// refusal: "" when the request may steer the lights, else why not (answered 403).
SWebRoute PatternRoute(std::shared_ptr<CSnapshotBoard> board, std::shared_ptr<CControlInbox> inbox,
                       std::function<std::string(const SWebRequest&)> refusal);

#endif
