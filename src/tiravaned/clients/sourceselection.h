// CSourceSelection: which peer's colours the lights show. Among the peers that sent rgb within
// the silence time the lowest priority number wins, a tie going to the one that became a source
// first; when none is left the lights fade to black. It keeps the shown colours and remembers the
// shown peer by id. Time is passed in; NextDeadline says when it next has work.
#ifndef TIRAVANED_CLIENTS_SOURCESELECTION_H
#define TIRAVANED_CLIENTS_SOURCESELECTION_H

#include <cstdint>
#include <vector>

#include "clients/peer.h"

class CSourceSelection {
 public:
  // nrlights: the triples of the lights; silenceus: how long a source may stay silent;
  // fadeus: how long the fade to black takes. Called again (a reload) with as many lights, the
  // shown colours and peer stay.
  void Setup(size_t nrlights, int64_t silenceus, int64_t fadeus);

  // peer sent a well-formed frame: it is a source from now on, and these are its colours. They
  // are swapped into its session, so colours gets the previous frame's buffer back.
  void OnRgb(PeerList& peers, CPeer& peer, std::vector<uint8_t>& colours, int64_t nowus);
  // Ends the sources that fell silent or are closing and picks the peer to show; with none left
  // the fade to black begins.
  void Select(PeerList& peers, int64_t nowus);
  // One step of the fade, when due.
  void OnTick(int64_t nowus);
  // When the shown source must hand over or the fade steps next; INT64_MAX for never.
  int64_t NextDeadline(const PeerList& peers) const;

  // The id of the shown peer, 0 for none.
  int Shown() const { return m_shown; }
  // The shown colour of each light, one triple per light.
  const std::vector<uint8_t>& Lights() const { return m_lights; }
  // True once when Lights changed since the last call.
  bool TakeChanged() {
    const bool changed = m_changed;
    m_changed = false;
    return changed;
  }
  // Forgets the shown peer, when all peers go at once.
  void Clear() { m_shown = 0; }

 private:
  int64_t m_silenceus = 5000000;
  int64_t m_fadeus = 1000000;
  std::vector<uint8_t> m_lights;
  bool m_changed = false;
  int m_shown = 0;
  uint64_t m_sequence = 0;  // counts the peers that became sources

  bool m_fading = false;
  int64_t m_fadestartus = 0;
  int64_t m_nextfadeus = 0;
  std::vector<uint8_t> m_fadefrom;
};

#endif
