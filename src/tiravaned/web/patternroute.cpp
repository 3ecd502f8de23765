/*
 * Turns a POST body into a control request and hands it to the inbox. Three checks run in order,
 * the caller's refusal, the parse and the resolve against the newest layout, and the first to fail
 * answers, so nothing is submitted unless all pass.
 */
#include "patternroute.h"

#include <utility>

#include "control/controljson.h"
#include "identify/patternjson.h"
#include "statejson.h"

namespace {

// Bodies are a few names and a number.
constexpr size_t kMaxBody = 4096;

SWebReply Refuse(int status, const std::string& error) {
  return SWebReply::Of(status, "application/json", ControlErrorJson(error) + "\n");
}

}  // namespace

SPatternScene LayoutScene(const SWebLayout& layout) {
  SPatternScene scene;
  for (const SWebOutputInfo& output : layout.outputs)
    scene.outputs.push_back({output.name, output.leds});
  for (const SWebLight& light : layout.lights)
    scene.lights.push_back({light.name, light.output, light.first, light.last});
  return scene;
}

SWebRoute PatternRoute(std::shared_ptr<CSnapshotBoard> board, std::shared_ptr<CControlInbox> inbox,
                       std::function<std::string(const SWebRequest&)> refusal) {
  return {"POST", "/api/pattern", kMaxBody,
          [board, inbox, refusal](const SWebRequest& request) {
            // Asked before the body is parsed: a refused request gets 403 even when its body is
            // malformed.
            const std::string why = refusal(request);
            if (!why.empty()) return Refuse(403, why);
            SControlRequest control;
            control.kind = SControlRequest::Kind::Pattern;
            std::string error;
            if (!ParsePatternRequest(request.body, control.pattern, error))
              return Refuse(400, error);
            // Holding the pointer keeps this one snapshot alive for both layout tests, whatever is
            // published meanwhile.
            const std::shared_ptr<const SWebSnapshot> snapshot = board->Latest().snapshot;
            // Filled by the resolve but not passed on; the inbox gets the request as parsed.
            std::optional<SPattern> pattern;
            // The null test comes first, so the layout is dereferenced only when there is one.
            if (!snapshot->layout ||
                !ResolvePattern(LayoutScene(*snapshot->layout), control.pattern, pattern, error))
              return Refuse(400, snapshot->layout ? error : "the daemon is starting");
            // Built before the submit, because the move may leave the pattern's name empty.
            const std::string reply =
                "{\"ok\":true,\"pattern\":" + JsonString(control.pattern.pattern) + "}\n";
            // The loop answers in its next pass; nobody waits here.
            inbox->Submit(std::move(control));
            return SWebReply::Of(200, "application/json", reply);
          }};
}
