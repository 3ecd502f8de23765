#include "clients/sessions.h"

#include <algorithm>
#include <limits>

#include "log.h"
#include "replies.h"

void CSessions::Setup(const SConfig& config) {
  std::vector<Light> lights(config.lights.begin(), config.lights.end());
  // A reload that changes the lights: a client goes on sampling the old ones, so each is closed
  // and reconnects to read the new.
  if (m_setup && lights != m_lights)
    for (auto& peer : m_peers) peer->Close("the lights changed");
  m_setup = true;
  m_nrlights = config.lights.size();
  m_lights = std::move(lights);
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
  while (!peer.Closing()) {
    CLineBuffer::Result next = peer.Input().Next(line);
    if (next == CLineBuffer::Result::NoLine) break;
    if (next == CLineBuffer::Result::TooLong) {
      peer.Reply(FormatError("line too long"));
      peer.Flush();
      peer.Close("line too long");
      break;
    }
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
      if (m_lightsreply.empty()) m_lightsreply = FormatLights(m_lights);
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
    if (peer->Session().hello || peer->Closing() || nowus < peer->ConnectedUs() + kHelloUs)
      continue;
    peer->Close("no hello within 5 seconds");
    closed = true;
  }
  if (closed) Reap(nowus);
}

int64_t CSessions::NextDeadline() const {
  int64_t deadline = std::numeric_limits<int64_t>::max();
  for (const auto& peer : m_peers)
    if (!peer->Session().hello && !peer->Closing())
      deadline = std::min(deadline, peer->ConnectedUs() + kHelloUs);
  return deadline;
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
