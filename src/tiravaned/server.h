// CServer: the daemon's one event loop, over five parts that each do one job and can be read one
// at a time: CAdmission (the listening sockets, who gets in), CSessions (the peers and their
// requests), CSourceSelection (whose colours are shown, the fade to black), CControlState (power,
// brightness, capture or lamp, and their fades) and CFramePath (each output's frame path and rate
// limit). Other threads reach the control state only through the inbox. The loop alone reads
// the clock and hands the time to the parts; their deadlines decide how long it waits. Start
// reading at Run.
#ifndef TIRAVANED_SERVER_H
#define TIRAVANED_SERVER_H

#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clients/admission.h"
#include "clients/sessions.h"
#include "clients/sourceselection.h"
#include "config/config.h"
#include "control/controlinbox.h"
#include "control/controlstate.h"
#include "control/statefile.h"
#include "control/steering.h"
#include "framepath/framepath.h"
#include "identify/patternplayer.h"
#include "mqtt/mqttbridge.h"
#include "snapshotboard.h"
#include "viewfeed.h"

class CServer {
 public:
  // Reads the config again for a reload: false with error ("FILE:LINE: text") for a bad one.
  using ConfigReader =
      std::function<bool(SConfig& config, std::string& filename, std::string& error)>;

  // Makes the outputs; false with error ("FILE:LINE: text") when one cannot be made. With
  // checkonly the outputs only check their keys and open nothing (tiravaned --check). Without
  // it, a [daemon] state file is read and the state it keeps restored.
  bool Setup(const SConfig& config, const std::string& filename, std::string& error,
             bool checkonly = false);
  // Where a reload (SIGHUP, a request in the inbox) reads the config from; before Run.
  void ReloadFrom(ConfigReader reader) { m_reader = std::move(reader); }
  // From now on the loop publishes snapshots of its state on board, for the web view.
  void PublishTo(std::shared_ptr<CSnapshotBoard> board);
  // Binds and listens, then logs "listening on ADDRESS:PORT". host: an address, a name (its
  // first address that binds, IPv4 first) or "*".
  bool Listen(const std::string& host, int port, std::string& error);
  // The port Listen bound (port 0 resolved).
  int Port() const { return m_admission.Port(); }
  // After Listen, listens on the local socket at path too and logs "listening on PATH"; false
  // with error ("cannot listen on PATH: why") when it cannot.
  bool ListenLocal(const std::string& path, std::string& error) {
    return m_admission.ListenLocal(path, error);
  }
  // Per output, where it sends (COutput::Target).
  std::vector<std::string> OutputTargets() const;
  // Where other threads ask for control changes; the loop answers them while it runs.
  std::shared_ptr<CControlInbox> Inbox() const { return m_inbox; }
  // Who may steer through the web view, by the rules of the config (kept up by reloads).
  std::shared_ptr<CSteeringGate> Gate() const { return m_gate; }
  // The control state to start with (a kept one); before Run.
  void RestoreControl(const SControl& control);
  // listener hears of every change of the control state, on the loop's thread.
  void AddControlListener(CControlState::Listener listener);
  // The loop hands every control state to the bridge, from the present one on, and shows the
  // bridge's status in the web view; before Run. The bridge must outlive Run.
  void AttachMqtt(CMqttBridge& bridge, const std::string& broker);
  // Starts the identify pattern request asks for at nowus, or ends the one that runs ("off");
  // false with error naming the field when request asks for none that can be.
  bool RequestPattern(const SPatternRequest& request, int64_t nowus, std::string& error);

  // Serves until *stop is set, and reloads whenever *reload is set (then clears it); signals
  // are blocked outside the poll, which waits with mask.
  void Run(const volatile sig_atomic_t* stop, const sigset_t& mask,
           volatile sig_atomic_t* reload = nullptr);
  // Every output ends as its idle says (a black frame, its idle colour, or let go), then each
  // output flushes; the state file gets a change not yet written.
  void Shutdown();

  CServer() = default;
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

 private:
  // The loop's work before it waits, at nowus: hand-overs, the fade, new lights to the outputs
  // and their timed work. Returns the deadline of the next pass (INT64_MAX: none).
  int64_t OnTick(int64_t nowus);
  // What the lights that go out show: a picture (a client's, the lamp), or none and why.
  LightsState LightsShow() const;
  // What the outputs show, when it changed: the identify pattern while one runs, else the lights
  // (when the selection's or the control state's changed).
  void ShowLights(int64_t nowus);
  // Answers every request waiting in the inbox.
  void HandleRequests(int64_t nowus);
  // The state as the web view shows it, at nowus.
  SWebSnapshot Snapshot(int64_t nowus) const;
  // Setup's work, and a reload's: nothing changes when it fails.
  bool Configure(const SConfig& config, const std::string& filename, std::string& error,
                 bool checkonly, int64_t nowus);
  // Reads the config again and takes it, between two frames: the outputs whose device stayed go
  // on as they were, the clients stay unless the lights changed. A bad config changes nothing.
  SControlReply Reload(int64_t nowus);
  // Keeps the control state in path ("": nowhere): at the first setup the kept state is read.
  void KeepState(const std::string& path, int64_t nowus);

  // Members in teardown order, last first: the peers go before the listener, the outputs last.
  CConnectionLog m_connectionlog;
  CFramePath m_pacing;
  CSourceSelection m_selection;
  CControlState m_control;
  CPatternPlayer m_patterns;                // above every client while one runs
  std::unique_ptr<CStateFile> m_statefile;  // null while the state is not kept
  std::shared_ptr<CControlInbox> m_inbox = std::make_shared<CControlInbox>();
  std::shared_ptr<CSteeringGate> m_gate = std::make_shared<CSteeringGate>();
  ConfigReader m_reader;
  SDaemonConfig m_daemon;  // as configured, for what a reload cannot change
  bool m_configured = false;
  CAdmission m_admission{m_connectionlog};
  CSessions m_peers{m_selection, [this](int64_t nowus) { ShowLights(nowus); }, m_connectionlog};
  std::shared_ptr<const SWebLayout> m_weblayout;
  uint64_t m_layoutid = 0;            // of the last web layout made
  std::unique_ptr<CViewFeed> m_view;  // null while no web view reads
  CMqttBridge* m_mqtt = nullptr;      // null without [mqtt]
  SMqttConfig m_mqttconfig;           // as at the start: the broker link is not made again
  SWebMqtt m_mqttview;
};

#endif
