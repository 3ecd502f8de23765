// The daemon's counters in the Prometheus text format (version 0.0.4), for GET /metrics.
#ifndef TIRAVANED_WEB_METRICSTEXT_H
#define TIRAVANED_WEB_METRICSTEXT_H

#include <string>

#include "snapshot.h"

// webstreams: the event streams the web view holds open.
std::string MetricsText(const SWebSnapshot& snapshot, int webstreams);

#endif
