#include "clients/sessions.h"

#include <algorithm>
#include <limits>
#include <map>

#include "log.h"
#include "replies.h"

void CSessions::Setup(const SConfig& config) {
  // A reload that changes the lights a client samples (their names or regions, not their LEDs):
  // it would go on sampling the old ones, so each is closed and reconnects to read the new.
  const std::vector<SLightConfig>& now = *m_lights;
  const std::vector<SLightConfig>& next = *config.lights;
  if (m_setup && !std::equal(now.begin(), now.end(), next.begin(), next.end(),
                             [](const Light& a, const Light& b) { return a == b; }))
    for (auto& peer : m_peers) peer->Close("the lights changed");
  m_setup = true;
  m_nrlights = next.size();
  m_places = static_cast<size_t>(config.daemon.clients);
  m_lights = config.lights;
  // Written when a client first asks: for a wall of tens of thousands of lights that is most of
  // the start-up's work, and the daemon should listen first.
  m_lightsreply.clear();
}

void CSessions::AddPollFds(std::vector<pollfd>& fds) const {
  for (const auto& peer : m_peers)
    fds.push_back({peer->Fd(), static_cast<short>(POLLIN | (peer->HasPending() ? POLLOUT : 0)), 0});
}

void CSessions::OnPoll(const pollfd* fds, int64_t nowus) {
  for (size_t i = 0; i < m_peers.size(); i++) {
    CPeer& peer = *m_peers[i];
    const short revents = fds[i].revents;
    if ((revents & POLLOUT) && !peer.Flush()) peer.Close("connection broken");
    if (!peer.Closing() && (revents & (POLLIN | POLLHUP | POLLERR))) Serve(peer, nowus);
  }
}

void CSessions::Serve(CPeer& peer, int64_t nowus) {
  CPeer::ReadResult result = peer.Read();
  std::string_view line;
  bool finished = false;  // a line ended in what came now
  while (!peer.Closing()) {
    CLineBuffer::Result next = peer.Input().Next(line);
    if (next == CLineBuffer::Result::NoLine) break;
    if (next == CLineBuffer::Result::TooLong) {
      peer.Reply(FormatError("line too long"));
      peer.Flush();
      peer.Close("line too long");
      break;
    }
    finished = true;
    Handle(peer, line, nowus);
    if (peer.Pending() > CPeer::kMaxPending) {
      // Give the socket a chance before judging the peer.
      if (!peer.Flush())
        peer.Close("connection broken");
      else if (peer.Pending() > CPeer::kMaxPending)
        peer.Close("it does not read its replies");
    }
  }
  if (peer.Closing()) return;
  // A line left unfinished began in what came now, unless it was already waiting before.
  if (!peer.Input().Partial())
    peer.SetLineStartUs(-1);
  else if (finished || peer.LineStartUs() < 0)
    peer.SetLineStartUs(nowus);
  if (result == CPeer::ReadResult::Closed) {
    // Send what is answered; the kernel delivers it after the close.
    peer.Flush();
    peer.Close("disconnected");
    return;
  }
  if (!peer.Flush()) peer.Close("connection broken");
}

void CSessions::Handle(CPeer& peer, std::string_view line, int64_t nowus) {
  SRequest& request = m_request;
  ParseRequest(line, m_nrlights, request);
  SSession& session = peer.Session();
  if (request.type == RequestType::Empty) return;
  peer.Requested(nowus);
  if (!session.hello && request.type != RequestType::Hello) {
    ReplyError(peer, "hello expected");
    return;
  }
  if (!request.error.empty()) {
    ReplyError(peer, request.error);
    return;
  }
  switch (request.type) {
    case RequestType::Hello:
      session.hello = true;
      peer.Reply(FormatHello());
      break;
    case RequestType::Lights:
      if (m_lightsreply.empty())
        m_lightsreply = FormatLights(m_lights->size(),
                                     [&](size_t i) -> const Light& { return (*m_lights)[i]; });
      peer.Reply(m_lightsreply);
      break;
    case RequestType::Priority:
      session.priority = request.number;
      peer.Reply(FormatOk());
      m_selection.Select(m_peers, nowus);
      break;
    case RequestType::Rgb:
      session.frames++;
      m_framesreceived++;
      m_selection.OnRgb(m_peers, peer, request.rgb, nowus);
      // Frames without sync are shown once per pass, so only the newest of a burst goes out.
      if (request.number == 1) {
        m_show(nowus);
        peer.Reply(FormatOk());
      }
      break;
    case RequestType::Ping:
      peer.Reply(FormatPing(m_selection.Shown() == peer.Id()));
      break;
    case RequestType::Empty:
    case RequestType::Unknown:
      break;
  }
}

void CSessions::ReplyError(CPeer& peer, const std::string& text) {
  if (++peer.Session().errors <= kMaxErrors) {
    peer.Reply(FormatError(text));
    return;
  }
  peer.Reply(FormatError("too many errors"));
  peer.Flush();
  peer.Close("too many errors");
}

void CSessions::OnTick(int64_t nowus) {
  bool closed = false;
  for (auto& peer : m_peers) {
    if (peer->Closing()) continue;
    if (!peer->Session().hello && nowus >= peer->ConnectedUs() + kHelloUs)
      peer->Close("no hello within 5 seconds");
    else if (peer->LineStartUs() >= 0 && nowus >= peer->LineStartUs() + kLineUs)
      peer->Close("a line not finished within 5 seconds");
    closed = closed || peer->Closing();
  }
  if (closed) Reap(nowus);
  // Spare places go back as the machines that hold the most have silent peers to give up.
  while (m_peers.size() > m_places) {
    CPeer* silent = SilentLongest(m_peers, "", nowus);
    if (!silent) break;
    GiveUpPlace(silent, nowus);
  }
}

int64_t CSessions::NextDeadline() const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  for (const auto& peer : m_peers) {
    if (peer->Closing()) continue;
    if (!peer->Session().hello) deadline = std::min(deadline, peer->ConnectedUs() + kHelloUs);
    if (peer->LineStartUs() >= 0) deadline = std::min(deadline, peer->LineStartUs() + kLineUs);
  }
  if (m_peers.size() > m_places) {
    int64_t soonest = deadline;
    SilentLongest(m_peers, "", std::numeric_limits<int64_t>::min(), &soonest);
    deadline = std::min(deadline, soonest);
  }
  return deadline;
}

CPeer* SilentLongest(const PeerList& peers, const std::string& host, int64_t nowus,
                     int64_t* soonestus) {
  std::map<std::string, size_t> places;
  for (const auto& peer : peers)
    if (!peer->Closing()) places[peer->Host()]++;
  CPeer* silent = nullptr;
  if (soonestus) *soonestus = std::numeric_limits<int64_t>::max();
  for (const auto& peer : peers) {
    if (peer->Closing() || peer->Session().source || places[peer->Host()] < places[host] + 2)
      continue;
    const int64_t qualifiesus = peer->LastRequestUs() + CSessions::kSilentUs;
    if (soonestus) *soonestus = std::min(*soonestus, qualifiesus);
    if (nowus < qualifiesus) continue;
    if (!silent || peer->LastRequestUs() < silent->LastRequestUs()) silent = peer.get();
  }
  return silent;
}

bool CSessions::MakeRoom(const std::string& host, int64_t nowus) {
  int64_t soonest = 0;
  CPeer* silent = SilentLongest(m_peers, host, nowus, &soonest);
  if (silent) {
    GiveUpPlace(silent, nowus);
    return true;
  }
  // A machine holds enough places to give one up later: a spare one meanwhile.
  return soonest != std::numeric_limits<int64_t>::max() && m_peers.size() < m_places + kSpare;
}

void CSessions::GiveUpPlace(CPeer* silent, int64_t nowus) {
  // No source, so the selection has nothing to pass over.
  if (m_log.Take(CConnectionLog::kMadeRoom, nowus))
    Log(LogLevel::Info, "client " + std::to_string(silent->Id()) +
                            " dropped to make room: silent and no source while every place was "
                            "taken");
  m_peers.erase(std::find_if(m_peers.begin(), m_peers.end(),
                             [silent](const auto& peer) { return peer.get() == silent; }));
}

void CSessions::Reap(int64_t nowus) {
  // Select first: it passes over closing peers, so none of them stays shown.
  m_selection.Select(m_peers, nowus);
  for (auto it = m_peers.begin(); it != m_peers.end();) {
    CPeer& peer = **it;
    if (!peer.Closing()) {
      ++it;
      continue;
    }
    if (m_log.Take(CConnectionLog::kDropped, nowus))
      Log(LogLevel::Info,
          "client " + std::to_string(peer.Id()) + " dropped: " + peer.CloseReason());
    it = m_peers.erase(it);
  }
}

void CSessions::Clear() {
  m_peers.clear();
  m_selection.Clear();
}
