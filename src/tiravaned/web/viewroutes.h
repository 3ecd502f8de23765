// The web view's own routes: the page (GET /), the state as JSON (GET /api/state), the metrics
// (GET /metrics) and the live event stream (GET /events). Each reads the board's newest snapshot;
// the JSON comes from the shared encoding, made once per snapshot.
#ifndef TIRAVANED_WEB_VIEWROUTES_H
#define TIRAVANED_WEB_VIEWROUTES_H

#include <functional>
#include <memory>
#include <vector>

#include "snapshotboard.h"
#include "viewencoding.h"
#include "webroute.h"

// streams: how many event streams are open now, for the metrics.
std::vector<SWebRoute> ViewRoutes(std::shared_ptr<CSnapshotBoard> board,
                                  std::shared_ptr<CViewEncoding> encoding,
                                  std::function<int()> streams);

#endif
