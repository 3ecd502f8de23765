// CSessions: the connected peers and what they ask. It reads each peer's lines, answers them
// by the session rules (hello first; then lights, priority, rgb and ping), passes frames to the
// source selection and has synced ones shown at once, and drops the peers that broke the
// stream, stopped reading their replies, said no hello in time, kept sending malformed lines or
// left. Time is passed in.
#ifndef TIRAVANED_CLIENTS_SESSIONS_H
#define TIRAVANED_CLIENTS_SESSIONS_H

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clients/connectionlog.h"
#include "clients/peer.h"
#include "clients/request.h"
#include "clients/sourceselection.h"
#include "config/config.h"

class CSessions {
 public:
  // How long a connection may take to say hello, microseconds.
  static constexpr int64_t kHelloUs = 5000000;
  // Error replies a connection gets; the next malformed line closes it.
  static constexpr int kMaxErrors = 256;

  // Hands the selection's new lights on to the outputs now, at nowus.
  using ShowNow = std::function<void(int64_t nowus)>;

  CSessions(CSourceSelection& selection, ShowNow show, CConnectionLog& log)
      : m_selection(selection), m_show(std::move(show)), m_log(log) {}
  CSessions(const CSessions&) = delete;
  CSessions& operator=(const CSessions&) = delete;

  // The lights the peers are told about and their rgb lines must hold. Called again (a reload)
  // with other lights, it closes every peer, which reconnects to read them.
  void Setup(const SConfig& config);

  void Add(std::unique_ptr<CPeer> peer) { m_peers.push_back(std::move(peer)); }
  PeerList& Peers() { return m_peers; }
  const PeerList& Peers() const { return m_peers; }

  // Appends one pollfd per peer; OnPoll takes their results back in the same order. Peers are
  // added and removed only between the two.
  void AddPollFds(std::vector<pollfd>& fds) const;
  void OnPoll(const pollfd* fds, int64_t nowus);
  // Closes the connections that said no hello within kHelloUs, and removes them.
  void OnTick(int64_t nowus);
  // When the next of them runs out of time; INT64_MAX for none.
  int64_t NextDeadline() const;
  // Removes the peers marked for closing, once the selection has passed over them.
  void Reap(int64_t nowus);
  // Drops every peer at once.
  void Clear();

  // rgb frames from every peer since the start.
  uint64_t FramesReceived() const { return m_framesreceived; }

 private:
  // Reads and answers what peer sent.
  void Serve(CPeer& peer, int64_t nowus);
  void Handle(CPeer& peer, std::string_view line, int64_t nowus);
  // Answers "error text", or closes a peer that has had its share of them.
  void ReplyError(CPeer& peer, const std::string& text);

  CSourceSelection& m_selection;
  ShowNow m_show;
  CConnectionLog& m_log;
  size_t m_nrlights = 0;
  bool m_setup = false;
  std::vector<Light> m_lights;
  std::string m_lightsreply;  // "lights N" and the N lines; empty until a client asks
  PeerList m_peers;
  uint64_t m_framesreceived = 0;
  // Every line is parsed into this one: a frame's buffer goes to its peer's session, which hands
  // its previous one back for the next frame.
  SRequest m_request;
};

#endif
