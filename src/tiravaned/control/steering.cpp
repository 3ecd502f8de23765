/*
 * Decides whether a request may change the lights, answering with an empty string for yes and the
 * reason for no. The rules are built from the config and handed to the gate, which keeps them with
 * the window that thins its log lines, both under one mutex. The verdict is a stateless function:
 * host name and origin are judged first, whoever asks, then the peer's network, then the token.
 */
#include "control/steering.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "listensocket.h"
#include "log.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What a peer sent, fit for a log line: printable ASCII, at most 80 characters.
std::string Quoted(const std::string& text) {
  std::string out;
  // Line breaks and other control bytes become '?', so a peer's text cannot start a log line of
  // its own.
  for (char c : text.substr(0, 80)) out += c >= ' ' && c <= '~' ? c : '?';
  return out + (text.size() > 80 ? "..." : "");
}

// The host of a Host header: "[::1]:19821" gives "::1", "name:80" gives "name".
std::string HostOf(const std::string& header) {
  if (!header.empty() && header[0] == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? header : header.substr(1, close - 1);
  }
  return header.substr(0, header.find(':'));
}

bool IsAddress(const std::string& host) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// Equal texts in a time that depends on their lengths alone, so that the time of a refusal
// tells nothing of how much of a token was right.
bool SameSecret(const std::string& a, const std::string& b) {
  const size_t length = std::max(a.size(), b.size());
  // Unequal lengths must count from the start: the shorter text is padded with 0 below, so "a" and
  // "a" plus a zero byte would otherwise match.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < length; i++)
    differ |= static_cast<unsigned char>((i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0));
  return differ == 0;
}

const CAllowList& Loopback() {
  static const CAllowList loopback = [] {
    CAllowList list;
    std::string ignored;
    list.Parse("127.0.0.0/8 ::1/128", ignored);
    return list;
  }();
  return loopback;
}

}  // namespace

SSteeringRules SteeringRules(const SDaemonConfig& daemon) {
  SSteeringRules rules;
  rules.networks = daemon.control;
  rules.token = daemon.token;
  rules.hostnames = {"localhost"};
  char name[256] = {};
  // One byte less than the buffer, which starts zeroed, so the name ends in a zero even if it was
  // cut.
  if (gethostname(name, sizeof(name) - 1) == 0 && name[0]) {
    rules.hostnames.push_back(Lower(name));
    rules.hostnames.push_back(Lower(name) + ".local");
  }
  if (!IsEveryAddress(daemon.webhost) && !IsAddress(daemon.webhost))
    rules.hostnames.push_back(Lower(daemon.webhost));
  return rules;
}

std::string SteeringRefusal(const SSteeringRules& rules, const SSteeringRequest& request) {
  const std::string host = Lower(HostOf(request.host));
  // Any literal address passes: a browser sent here by another site's name puts that name in the
  // header, not the address.
  if (!request.host.empty() && !IsAddress(host) &&
      std::find(rules.hostnames.begin(), rules.hostnames.end(), host) == rules.hostnames.end())
    return "the request names another host (" + Quoted(request.host) +
           "): steer through this machine's name or address";
  if (request.origin && Lower(*request.origin) != "http://" + Lower(request.host))
    return "the request comes from another web site (" + Quoted(*request.origin) + ")";
  // Only after the two checks above, since a browser on this machine is a loopback peer whatever
  // page it shows.
  if (Loopback().Allows(request.peer)) return "";
  if (!rules.networks.Allows(request.peer))
    return "this address may not steer: [daemon] control does not list its network";
  if (rules.token.empty()) return "";
  const std::string scheme = "bearer ";
  const std::string& given = request.authorization.value_or("");
  // The scheme matches in upper or lower case, the token only exactly; "Bearer " with nothing
  // after it counts as no token.
  if (given.size() <= scheme.size() || Lower(given.substr(0, scheme.size())) != scheme)
    return "a token is needed: Authorization: Bearer TOKEN";
  if (!SameSecret(given.substr(scheme.size()), rules.token)) return "the token is wrong";
  return "";
}

void CSteeringGate::SetRules(SSteeringRules rules) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rules = std::move(rules);
}

std::string CSteeringGate::Check(const SSteeringRequest& request, int64_t nowus) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The summary of a window gone by, should the loop not have woken since.
  if (const uint64_t counted = m_window.Close(nowus))
    Log(LogLevel::Info, std::to_string(counted) + " more control refusals in 10 s");
  const std::string refusal = SteeringRefusal(m_rules, request);
  // Take runs for refusals alone, so allowed requests use up nothing of the window's burst; the
  // caller gets the refusal whether or not it is logged.
  if (!refusal.empty() && m_window.Take(nowus))
    Log(LogLevel::Info, "control refused to " + SocketAddressText(request.peer) + ": " + refusal);
  return refusal;
}

std::string CSteeringGate::Summary(int64_t nowus) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint64_t counted = m_window.Close(nowus);
  return counted ? std::to_string(counted) + " more control refusals in 10 s" : "";
}

int64_t CSteeringGate::NextDeadline() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_window.NextDeadline();
}
