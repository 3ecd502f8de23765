// CSessions: the connected peers and what they ask. It reads each peer's lines, answers them
// by the session rules (hello first; then lights, priority, rgb and ping), passes frames to the
// source selection and has synced ones shown at once, and drops the peers that broke the
// stream, stopped reading their replies, said no hello in time, took too long over one line,
// kept sending malformed lines or left. When every place is taken it makes room for a newcomer
// by dropping a silent peer that is no source, so that connections which only hold a place
// cannot keep a real client out. Only a machine that holds two places more than the newcomer's
// gives one up, so that those it drops cannot come back by dropping each other; and when none of
// its peers has been silent long enough yet (holders that all came back at once), the newcomer
// takes one of a few spare places, which the loop gives back by dropping such a peer as soon as
// one qualifies. Time is passed in.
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
  // How long a connection may take to say hello, and to finish a line from its first byte,
  // microseconds.
  static constexpr int64_t kHelloUs = 5000000;
  static constexpr int64_t kLineUs = 5000000;
  // A peer without a request for this long that is no source may lose its place, microseconds.
  static constexpr int64_t kSilentUs = 2000000;
  // Places beyond the clients setting for newcomers while no silent peer can make room.
  static constexpr size_t kSpare = 8;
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
  // Closes the connections that said no hello within kHelloUs or left a line unfinished for
  // kLineUs, and removes them; gives back the spare places taken as silent peers qualify.
  void OnTick(int64_t nowus);
  // When the next of them runs out of time; INT64_MAX for none.
  int64_t NextDeadline() const;
  // Removes the peers marked for closing, once the selection has passed over them.
  void Reap(int64_t nowus);
  // Drops every peer at once.
  void Clear();
  // Every place is taken and a newcomer from host waits: true when it may come in, in the place
  // of the peer that SilentLongest names (closed and removed) or, while no peer qualifies, in a
  // spare place; false when it is to be refused.
  bool MakeRoom(const std::string& host, int64_t nowus);

  // rgb frames from every peer since the start.
  uint64_t FramesReceived() const { return m_framesreceived; }

 private:
  // Reads and answers what peer sent.
  void Serve(CPeer& peer, int64_t nowus);
  void Handle(CPeer& peer, std::string_view line, int64_t nowus);
  // Answers "error text", or closes a peer that has had its share of them.
  void ReplyError(CPeer& peer, const std::string& text);
  // Removes a silent peer to make room, with its connection line.
  void GiveUpPlace(CPeer* silent, int64_t nowus);

  CSourceSelection& m_selection;
  ShowNow m_show;
  CConnectionLog& m_log;
  size_t m_nrlights = 0;
  size_t m_places = 64;  // the clients setting
  bool m_setup = false;
  SharedLights m_lights = ShareLights({});
  std::string m_lightsreply;  // "lights N" and the N lines; empty until a client asks
  PeerList m_peers;
  uint64_t m_framesreceived = 0;
  // Every line is parsed into this one: a frame's buffer goes to its peer's session, which hands
  // its previous one back for the next frame.
  SRequest m_request;
};

// The peer silent longest among those that are no source, not closing, have made no request for
// kSilentUs at nowus, and come from a host with at least two places more than host, a newcomer's
// (an unfinished line says nothing); null when there is none. With soonestus, the earliest time
// at which one will qualify when none does at nowus (INT64_MAX: none will without a change).
CPeer* SilentLongest(const PeerList& peers, const std::string& host, int64_t nowus,
                     int64_t* soonestus = nullptr);

#endif
