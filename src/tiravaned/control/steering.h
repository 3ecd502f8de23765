// Who may steer the lights through the web view: every request that changes something (the
// control API, a reload, a pattern) passes CSteeringGate first. Loopback peers always may; others
// only when [daemon] control lists their network and, with control_token, only with
// "Authorization: Bearer TOKEN" (compared in constant time). Whoever the peer, a request that a
// browser sends from another web site (its Origin is not the page's own) or under a host name
// that is not this machine's (another site's name pointed at it) is refused, so that no page
// the user has open elsewhere can steer the lights. Refusals are logged, summarised like the
// connection lines.
#ifndef TIRAVANED_CONTROL_STEERING_H
#define TIRAVANED_CONTROL_STEERING_H

#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clients/allowlist.h"
#include "config/config.h"
#include "logwindow.h"

struct SSteeringRules {
  CAllowList networks = CAllowList::None();  // who beyond loopback may steer
  std::string token;                         // "" when none is needed
  // The names the view may be reached by besides addresses: localhost, this machine's.
  std::vector<std::string> hostnames;
};

struct SSteeringRequest {
  const sockaddr* peer = nullptr;
  std::string host;  // the Host header, "" without one
  std::optional<std::string> origin;
  std::optional<std::string> authorization;
};

// The rules of a config: its control networks and token, the names of this machine and the
// web view's own host.
SSteeringRules SteeringRules(const SDaemonConfig& daemon);

// "" when request may steer under rules; else why not, the text of the refusal.
std::string SteeringRefusal(const SSteeringRules& rules, const SSteeringRequest& request);

class CSteeringGate {
 public:
  // The loop, at setup and at each reload.
  void SetRules(SSteeringRules rules);
  // Any thread, at nowus: "" when request may steer; else the refusal, which is logged with the
  // peer ("control refused to ADDRESS: why"), the lines beyond a burst only counted.
  std::string Check(const SSteeringRequest& request, int64_t nowus);
  // The loop: at or after NextDeadline, the line that tells the refusals only counted ("12 more
  // control refusals in 10 s"); "" when none is due.
  std::string Summary(int64_t nowus);
  int64_t NextDeadline() const;

 private:
  mutable std::mutex m_mutex;
  SSteeringRules m_rules;
  CLogWindow m_window{10};
};

#endif
