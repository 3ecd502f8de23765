// The web view's control API: GET /api/control (the state), POST /api/control (a change),
// POST /api/reload (the config read again, as SIGHUP does) and POST /api/pattern (an identify
// pattern started, or ended with {"pattern":"off"}). The requests that steer pass the
// steering gate first; then the event loop, through the inbox, applies them and gives the reply,
// which the route hands back without holding the web server up.
#ifndef TIRAVANED_CONTROL_CONTROLROUTES_H
#define TIRAVANED_CONTROL_CONTROLROUTES_H

#include <memory>
#include <vector>

#include "control/controlinbox.h"
#include "control/steering.h"
#include "webroute.h"

// The most a request body may hold, bytes; a longer one gets 413.
constexpr size_t kControlMaxBody = 4096;

std::vector<SWebRoute> ControlRoutes(std::shared_ptr<CControlInbox> inbox,
                                     std::shared_ptr<CSteeringGate> gate);

// The gate's view of a web request.
SSteeringRequest SteeringRequestOf(const SWebRequest& request);

#endif
