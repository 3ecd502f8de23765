// CServer: the daemon's one event loop. It owns the listening socket, the clients and the
// outputs; it picks which client's colours are shown (priorities, hand-over, fade to black) and
// hands every output its LED bytes. Start reading at Run.
#ifndef TIRAVANED_SERVER_H
#define TIRAVANED_SERVER_H

#include <signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "ledmap.h"
#include "outputs/output.h"
#include "peer.h"
#include "snapshotboard.h"
#include "viewfeed.h"

class CServer {
 public:
  // Makes the outputs; false with error ("FILE:LINE: text") when one cannot be made.
  bool Setup(const SConfig& config, const std::string& filename, std::string& error);
  // From now on the loop publishes snapshots of its state on board, for the web view.
  void PublishTo(std::shared_ptr<CSnapshotBoard> board);
  // Binds and listens, then logs "listening on ADDRESS:PORT".
  bool Listen(const std::string& host, int port, std::string& error);
  // Serves until *stop is set; signals are blocked outside the poll, which waits with mask.
  void Run(const volatile sig_atomic_t* stop, const sigset_t& mask);
  // Lights to black: one black frame to every output, then each output flushes.
  void Shutdown();

  CServer() = default;
  ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

 private:
  struct SOutputSlot {
    std::unique_ptr<COutput> output;
    CLedMap map;
    int64_t intervalus = 0;  // 0: no rate limit
    int64_t lastshowus = 0;
    bool pending = false;  // a frame waits for the rate limit
    std::vector<uint8_t> frame;
    uint64_t shown = 0;         // frames handed to the output
    std::vector<uint8_t> sent;  // the last frame handed to it, for the web view
  };

  // Takes one waiting connection; false when there was none.
  bool Accept();
  // Reads and answers what the client sent.
  void Serve(CPeer& client, int64_t nowus);
  void Handle(CPeer& client, const std::string& line, int64_t nowus);
  // Removes the clients marked for closing.
  void Reap(int64_t nowus);
  // Ends sources that fell silent and chooses the source to show.
  void Select(int64_t nowus);
  void StepFade(int64_t nowus);
  // Renders the lights for every output.
  void Emit(int64_t nowus);
  void ShowSlot(SOutputSlot& slot, int64_t nowus);
  int64_t NextDeadline() const;
  // The state as the web view shows it.
  SWebSnapshot Snapshot() const;

  std::string m_lightsreply;
  size_t m_nrlights = 0;
  std::vector<uint8_t> m_lights;  // the shown colour of each light
  bool m_changed = false;         // m_lights changed since the outputs last got them
  std::vector<SOutputSlot> m_outputs;
  uint64_t m_framesreceived = 0;  // rgb frames from every client
  std::shared_ptr<const SWebLayout> m_weblayout;
  std::unique_ptr<CViewFeed> m_view;  // null while no web view reads

  int64_t m_silenceus = 5000000;
  int64_t m_fadeus = 1000000;
  size_t m_maxclients = 64;

  int m_listenfd = -1;
  std::vector<std::unique_ptr<CPeer>> m_clients;
  int m_nextid = 1;
  uint64_t m_sequence = 0;
  CPeer* m_shown = nullptr;  // the client whose colours are shown, if any

  bool m_fading = false;
  int64_t m_fadestartus = 0;
  int64_t m_nextfadeus = 0;
  std::vector<uint8_t> m_fadefrom;
};

#endif
