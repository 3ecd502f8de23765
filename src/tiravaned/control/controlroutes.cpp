#include "control/controlroutes.h"

#include <utility>

#include "control/controljson.h"
#include "identify/patternjson.h"
#include "timeutils.h"

namespace {

const char kJson[] = "application/json";

SWebReply Json(int status, std::string body) {
  SWebReply reply = SWebReply::Of(status, kJson, std::move(body));
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// The loop's reply as the API gives it: the state, or why not (503 when the request never
// reached the loop, failed otherwise).
SWebReply StateReply(const SControlReply& reply, int failed) {
  if (reply.ok) return Json(200, ControlJson(reply.control));
  return Json(reply.refused ? 503 : failed, ControlErrorJson(reply.error));
}

// Submits request; its reply, made by answer from the loop's, comes later.
SWebReply Ask(const std::shared_ptr<CControlInbox>& inbox, SControlRequest request,
              std::function<SWebReply(const SControlReply&)> answer) {
  return SWebReply::Later([inbox, request, answer](SWebReply::Finish finish) mutable {
    inbox->Submit(std::move(request),
                  [finish, answer](SControlReply reply) { finish(answer(reply)); });
  });
}

using Handler = std::function<SWebReply(const SWebRequest&)>;

// A route that steers the lights: handle, once the gate lets the request through (403 else).
Handler Steering(std::shared_ptr<CSteeringGate> gate, Handler handle) {
  return [gate, handle](const SWebRequest& web) {
    const std::string refusal = gate->Check(SteeringRequestOf(web), GetTimeUs());
    if (!refusal.empty()) return Json(403, ControlErrorJson(refusal));
    return handle(web);
  };
}

}  // namespace

SSteeringRequest SteeringRequestOf(const SWebRequest& request) {
  SSteeringRequest steering;
  steering.peer = reinterpret_cast<const sockaddr*>(&request.peeraddress);
  steering.host = request.host;
  if (!request.origin.empty()) steering.origin = request.origin;
  if (!request.authorization.empty()) steering.authorization = request.authorization;
  return steering;
}

std::vector<SWebRoute> ControlRoutes(std::shared_ptr<CControlInbox> inbox,
                                     std::shared_ptr<CSteeringGate> gate) {
  std::vector<SWebRoute> routes;
  routes.push_back({"GET", "/api/control", 0, [inbox](const SWebRequest&) {
                      return Ask(inbox, {},
                                 [](const SControlReply& reply) { return StateReply(reply, 503); });
                    }});
  routes.push_back(
      {"POST", "/api/control", kControlMaxBody, Steering(gate, [inbox](const SWebRequest& web) {
         SControlRequest request;
         request.kind = SControlRequest::Kind::Change;
         std::string error;
         if (!ParseControlChange(web.body, request.change, error))
           return Json(400, ControlErrorJson(error));
         return Ask(inbox, request,
                    [](const SControlReply& reply) { return StateReply(reply, 503); });
       })});
  routes.push_back(
      {"POST", "/api/reload", kControlMaxBody, Steering(gate, [inbox](const SWebRequest&) {
         SControlRequest request;
         request.kind = SControlRequest::Kind::Reload;
         return Ask(inbox, request, [](const SControlReply& reply) {
           if (!reply.ok) return StateReply(reply, 422);  // a config with an error
           return Json(200, "{\"ok\":true," + ControlJson(reply.control).substr(1));
         });
       })});
  // An identify pattern: the loop checks the names and numbers against its config.
  routes.push_back(
      {"POST", "/api/pattern", kControlMaxBody, Steering(gate, [inbox](const SWebRequest& web) {
         SControlRequest request;
         request.kind = SControlRequest::Kind::Pattern;
         std::string error;
         if (!ParsePatternRequest(web.body, request.pattern, error))
           return Json(400, ControlErrorJson(error));
         const std::string name = request.pattern.pattern;
         return Ask(inbox, request, [name](const SControlReply& reply) {
           if (!reply.ok) return Json(reply.refused ? 503 : 400, ControlErrorJson(reply.error));
           // Taken by the loop, name is one of the patterns' own words.
           return Json(200, "{\"ok\":true,\"pattern\":\"" + name + "\"}");
         });
       })});
  return routes;
}
