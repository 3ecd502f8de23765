/*
 * Builds the table of GET routes, whose handlers run later, once per request. State and layout go
 * from the board's newest snapshot through the encoding and out as a shared text. Metrics are
 * formatted afresh for each request, and the page and the event stream's opening reply read no
 * snapshot here.
 */
#include "viewroutes.h"

#include <string>
#include <utility>

#include "metricstext.h"
#include "page.h"

// The handlers capture the shared pointers and streams by value, so they stay valid after this
// function returns.
std::vector<SWebRoute> ViewRoutes(std::shared_ptr<CSnapshotBoard> board,
                                  std::shared_ptr<CViewEncoding> encoding,
                                  std::function<int()> streams) {
  std::vector<SWebRoute> routes;
  routes.push_back({"GET", "/", 0, [](const SWebRequest&) {
                      SWebReply reply;
                      reply.contenttype = "text/html; charset=utf-8";
                      reply.body = kWebPage;
                      // no-cache lets a browser store the page but makes it revalidate before
                      // reuse; state, layout and events use no-store, which forbids keeping them.
                      reply.headers.emplace_back("Cache-Control", "no-cache");
                      return reply;
                    }});
  routes.push_back({"GET", "/api/state", 0, [board, encoding](const SWebRequest&) {
                      std::shared_ptr<const std::string> state =
                          encoding->Poll(board->Latest().snapshot);
                      // state is copied into the call, not moved: state->size() is an argument too
                      // and could be evaluated after the move.
                      SWebReply reply =
                          SWebReply::Shared(200, "application/json", state, 0, state->size());
                      reply.headers.emplace_back("Cache-Control", "no-store");
                      return reply;
                    }});
  routes.push_back({"GET", "/api/layout", 0, [board, encoding](const SWebRequest&) {
                      std::shared_ptr<const std::string> layout =
                          encoding->Layout(board->Latest().snapshot);
                      SWebReply reply =
                          SWebReply::Shared(200, "application/json", layout, 0, layout->size());
                      reply.headers.emplace_back("Cache-Control", "no-store");
                      return reply;
                    }});
  routes.push_back({"GET", "/metrics", 0, [board, streams](const SWebRequest&) {
                      return SWebReply::Of(200, "text/plain; version=0.0.4",
                                           MetricsText(*board->Latest().snapshot, streams()));
                    }});
  routes.push_back({"GET", "/events", 0, [](const SWebRequest&) {
                      SWebReply reply;
                      reply.contenttype = "text/event-stream";
                      reply.headers.emplace_back("Cache-Control", "no-store");
                      reply.stream = true;
                      return reply;
                    }});
  return routes;
}
