#include "server.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "identify/patternscene.h"
#include "log.h"
#include "protocol.h"
#include "textutils.h"
#include "timeutils.h"

namespace {

// Connections taken per pass, so that a storm of them cannot starve the served peers.
constexpr int kAcceptsPerPass = 16;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

bool CServer::Setup(const SConfig& config, const std::string& filename, std::string& error,
                    bool checkonly) {
  m_mqttconfig = config.mqtt;
  return Configure(config, filename, error, checkonly, 0);
}

bool CServer::Configure(const SConfig& config, const std::string& filename, std::string& error,
                        bool checkonly, int64_t nowus) {
  // The outputs first: they alone can fail, and then nothing else has changed.
  if (!m_pacing.Setup(config, filename, error, checkonly, nowus)) return false;
  const size_t nrlights = config.lights->size();
  const int64_t fadeus = std::llround(config.daemon.fade * 1e6);
  m_selection.Setup(nrlights, std::llround(config.daemon.silence * 1e6), fadeus);
  m_control.Setup(nrlights, fadeus);
  m_peers.Setup(config);
  // A whole frame a read when the lights make it longer than the usual chunk: a frame of an LED
  // wall then takes one pass of the loop, not a pass for every 8 KiB of it.
  m_admission.Setup(config.daemon.clients, LineLimit(nrlights),
                    std::max(CPeer::kReadChunk, RgbLineBytes(nrlights)), config.daemon.allow);

  // A reload ends the pattern that runs: its outputs and lights may be gone.
  if (m_patterns.Running()) Log(LogLevel::Info, "pattern ended by the new config");
  m_patterns = CPatternPlayer(PatternScene(config));
  std::vector<SWebOutputInfo> outputs;
  for (size_t o = 0; o < config.outputs.size(); o++) {
    const SOutputConfig& oc = config.outputs[o];
    outputs.push_back({oc.name, oc.type.value, m_pacing.Output(o).Target(), oc.leds});
  }
  m_weblayout = MakeWebLayout(++m_layoutid, config.lights, std::move(outputs));
  if (!checkonly) KeepState(config.daemon.statepath, nowus);
  m_gate->SetRules(SteeringRules(config.daemon));
  m_pacing.SetMaster(m_control.Control().brightness);
  m_pacing.SetStatus(ControlSummary(m_control.Control()));
  m_daemon = config.daemon;
  m_configured = true;
  return true;
}

void CServer::KeepState(const std::string& path, int64_t nowus) {
  if (m_statefile && m_statefile->Path() == path) return;
  const bool first = !m_configured;
  // A state file given up gets what it waits for first.
  m_statefile.reset();
  if (path.empty()) return;
  m_statefile = std::make_unique<CStateFile>(path);
  if (!first) {
    // Moved by a reload: the running state goes on, kept in the new place.
    m_statefile->OnChange(m_control.Control(), nowus);
    return;
  }
  SControl kept;
  std::string warning;
  if (m_statefile->Load(kept, warning)) {
    m_control.Restore(kept);
    Log(LogLevel::Info, "control: " + ControlSummary(kept) + ", as kept in " + path);
  } else if (!warning.empty()) {
    Log(LogLevel::Warning, warning);
  }
}

SControlReply CServer::Reload(int64_t nowus) {
  // What the running sockets were bound to: a reload does not move them.
  const auto listen = std::make_pair(m_daemon.listenhost, m_daemon.listenport);
  const std::string socket = m_daemon.socket;
  const auto web = std::make_tuple(m_daemon.web, m_daemon.webhost, m_daemon.webport);
  SControlReply reply;
  SConfig config;
  std::string filename;
  if (!m_reader) {
    reply.error = "this daemon cannot reload";
  } else if (m_reader(config, filename, reply.error) &&
             Configure(config, filename, reply.error, false, nowus)) {
    reply.error.clear();
  }
  reply.ok = reply.error.empty();
  reply.control = m_control.Control();
  if (!reply.ok) {
    Log(LogLevel::Error, "reload: " + reply.error + "; the old config goes on");
    return reply;
  }
  Log(LogLevel::Info, "config reloaded from " + filename);
  // The clients closed for new lights go now.
  m_peers.Reap(nowus);
  if (listen != std::make_pair(m_daemon.listenhost, m_daemon.listenport))
    Log(LogLevel::Warning, "reload: listen " +
                               HostPortText(m_daemon.listenhost, m_daemon.listenport) +
                               " takes effect at the next start");
  if (socket != m_daemon.socket)
    Log(LogLevel::Warning, "reload: socket " + m_daemon.socket + " takes effect at the next start");
  if (web != std::make_tuple(m_daemon.web, m_daemon.webhost, m_daemon.webport))
    Log(LogLevel::Warning, "reload: web takes effect at the next start");
  if (!SameMqttSettings(config.mqtt, m_mqttconfig))
    Log(LogLevel::Warning, "reload: [mqtt] takes effect at the next start");
  // The new maps and colour steps at once, not only with the next frame.
  m_pacing.Show(m_control.Lights(m_selection.Lights()), nowus, LightsShow());
  return reply;
}

void CServer::RestoreControl(const SControl& control) {
  m_control.Restore(control);
  m_pacing.SetMaster(control.brightness);
  m_pacing.SetStatus(ControlSummary(control));
}

void CServer::AddControlListener(CControlState::Listener listener) {
  m_control.AddListener(std::move(listener));
}

void CServer::AttachMqtt(CMqttBridge& bridge, const std::string& broker) {
  m_mqtt = &bridge;
  m_mqttview = {true, broker, "connecting", ""};
  bridge.OnControl(m_control.Control());
  m_control.AddListener([this](const SControl& control) { m_mqtt->OnControl(control); });
}

void CServer::PublishTo(std::shared_ptr<CSnapshotBoard> board) {
  // At most 25 snapshots a second: live enough for the eye, a trifle for the loop.
  m_view = std::make_unique<CViewFeed>(std::move(board), 40000);
  m_view->Touch();
}

SWebSnapshot CServer::Snapshot(int64_t nowus) const {
  SWebSnapshot snapshot;
  snapshot.layout = m_weblayout;
  const SPatternStatus pattern = m_patterns.Status(nowus);
  snapshot.pattern = {pattern.name,   std::ceil(pattern.leftus / 1e6),
                      pattern.output, pattern.led,
                      pattern.light,  pattern.walkled};
  snapshot.lights = m_control.Lights(m_selection.Lights());
  snapshot.control = m_control.Control();
  snapshot.framesreceived = m_peers.FramesReceived();
  snapshot.mqtt = m_mqttview;
  snapshot.outputs = m_pacing.Snapshot();
  for (const auto& peer : m_peers.Peers()) {
    const SSession& session = peer->Session();
    snapshot.clients.push_back({peer->Id(), peer->Address(), session.priority,
                                m_selection.Shown() == peer->Id(), 0.0, session.frames});
  }
  return snapshot;
}

std::vector<std::string> CServer::OutputTargets() const {
  std::vector<std::string> targets;
  for (const SWebOutputInfo& output : m_weblayout->outputs) targets.push_back(output.target);
  return targets;
}

bool CServer::Listen(const std::string& host, int port, std::string& error) {
  return m_admission.Listen(host, port, error);
}

bool CServer::RequestPattern(const SPatternRequest& request, int64_t nowus, std::string& error) {
  std::optional<SPattern> pattern;
  if (!ResolvePattern(m_patterns.Scene(), request, pattern, error)) return false;
  if (pattern)
    Log(LogLevel::Info, "pattern " + request.pattern + " shows for at most " +
                            std::to_string(CPatternPlayer::kLimitUs / 1000000) + " s");
  else if (m_patterns.Running())
    Log(LogLevel::Info, "pattern ended");
  m_patterns.Start(pattern, nowus);
  ShowLights(nowus);
  return true;
}

LightsState CServer::LightsShow() const {
  const SControl& control = m_control.Control();
  if (!control.on) return LightsState::Off;
  if (control.mode == ControlMode::Colour || m_selection.Shown() != 0) return LightsState::Picture;
  return LightsState::NoSource;
}

void CServer::ShowLights(int64_t nowus) {
  // All are taken, so that none stays marked; the selection's lights matter only while they go
  // out as they are, and neither while a pattern runs: the lights come back at its end.
  const bool source = m_selection.TakeChanged();
  const bool control = m_control.TakeChanged();
  const bool pattern = m_patterns.TakeChanged();
  if (m_patterns.Running()) {
    if (pattern) m_pacing.ShowLeds(m_patterns.Frame(nowus), nowus);
    return;
  }
  if (pattern || control || (source && m_control.PassesSource()))
    m_pacing.Show(m_control.Lights(m_selection.Lights()), nowus, LightsShow());
}

void CServer::HandleRequests(int64_t nowus) {
  for (CControlInbox::SPending& pending : m_inbox->Take()) {
    SControlReply reply;
    if (pending.request.kind == SControlRequest::Kind::Reload) {
      pending.answer(Reload(nowus));
      continue;
    }
    if (pending.request.kind == SControlRequest::Kind::Change) {
      const SControl before = m_control.Control();
      m_control.Apply(pending.request.change, m_selection.Lights(), nowus);
      const SControl& after = m_control.Control();
      if (after != before) {
        if (m_statefile) m_statefile->OnChange(after, nowus);
        m_pacing.SetMaster(after.brightness);
        m_pacing.SetStatus(ControlSummary(after));
        // Power and mode are what a reader of the log looks for; a slider's every step is not.
        Log(after.on != before.on || after.mode != before.mode ? LogLevel::Info : LogLevel::Debug,
            "control: " + ControlSummary(after));
      }
    }
    if (pending.request.kind == SControlRequest::Kind::Pattern)
      reply.ok = RequestPattern(pending.request.pattern, nowus, reply.error);
    reply.control = m_control.Control();
    pending.answer(std::move(reply));
  }
  ShowLights(nowus);
}

int64_t CServer::OnTick(int64_t nowus) {
  m_peers.OnTick(nowus);
  m_selection.Select(m_peers.Peers(), nowus);
  m_selection.OnTick(nowus);
  m_control.OnTick(m_selection.Lights(), nowus);
  const bool running = m_patterns.Running();
  m_patterns.OnTick(nowus);
  if (running && !m_patterns.Running())
    Log(LogLevel::Info,
        "pattern ended after " + std::to_string(CPatternPlayer::kLimitUs / 1000000) + " s");
  ShowLights(nowus);
  m_pacing.OnTick(nowus);
  if (m_statefile) m_statefile->OnTick(nowus);
  for (const std::string& summary : {m_connectionlog.Summary(nowus), m_gate->Summary(nowus)})
    if (!summary.empty()) Log(LogLevel::Info, summary);
  int64_t deadline =
      std::min({m_selection.NextDeadline(m_peers.Peers()), m_control.NextDeadline(),
                m_pacing.NextDeadline(), m_peers.NextDeadline(), m_admission.NextDeadline(nowus),
                m_connectionlog.NextDeadline(), m_patterns.NextDeadline(),
                m_statefile ? m_statefile->NextDeadline() : kNever, m_gate->NextDeadline()});
  if (m_view) {
    m_view->Touch();
    if (m_view->Due(nowus)) m_view->Publish(Snapshot(nowus), nowus);
    deadline = std::min(deadline, m_view->NextDeadline());
  }
  return deadline;
}

void CServer::Run(const volatile sig_atomic_t* stop, const sigset_t& mask,
                  volatile sig_atomic_t* reload) {
  m_pacing.Show(m_control.Lights(m_selection.Lights()), GetTimeUs(), LightsShow());
  std::vector<pollfd> fds;
  while (!*stop) {
    // First in the pass: the signal may have cut the wait short.
    if (reload && *reload) {
      *reload = 0;
      Reload(GetTimeUs());
    }
    const int64_t tickus = GetTimeUs();
    const int64_t deadline = OnTick(tickus);

    fds.clear();
    fds.push_back({m_admission.PollFd(tickus), POLLIN, 0});
    fds.push_back({m_admission.LocalPollFd(tickus), POLLIN, 0});
    fds.push_back({m_inbox->PollFd(), POLLIN, 0});
    m_peers.AddPollFds(fds);
    const size_t nrpeers = m_peers.Peers().size();
    m_pacing.AddPollFds(fds);
    fds.push_back({m_mqtt ? m_mqtt->PollFd() : -1, POLLIN, 0});
    fds.push_back({LogPollFd(), POLLOUT, 0});

    timespec timeout = {};
    timespec* wait = nullptr;
    if (deadline != std::numeric_limits<int64_t>::max()) {
      int64_t us = std::max<int64_t>(0, deadline - GetTimeUs());
      timeout.tv_sec = us / 1000000;
      timeout.tv_nsec = (us % 1000000) * 1000;
      wait = &timeout;
    }
    // The signal mask opens only inside ppoll: a stop request cannot slip in before the wait.
    int n = ppoll(fds.data(), fds.size(), wait, &mask);
    if (n < 0) {
      if (errno != EINTR) Log(LogLevel::Error, std::string("poll: ") + std::strerror(errno));
      continue;
    }
    // ppoll lets a pending signal in only when it has to wait: while descriptors are ready at
    // once (clients flooding the daemon) a stop or reload request would stay pending for good.
    // The only signals blocked here are those two kinds, so any pending one is let in now; a
    // stop ends the loop after this pass, which still serves what has arrived.
    sigset_t pending;
    if (sigpending(&pending) == 0 && !sigisemptyset(&pending)) {
      sigset_t blocked;
      pthread_sigmask(SIG_SETMASK, &mask, &blocked);
      pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    }
    const int64_t nowus = GetTimeUs();
    m_peers.OnPoll(&fds[3], nowus);
    m_pacing.OnPoll(&fds[3 + nrpeers], nowus);
    if (fds.back().revents) LogFlush();
    if (fds[fds.size() - 2].revents & POLLIN) {
      const SMqttStatus status = m_mqtt->TakeStatus();
      m_mqttview.state = status.state;
      m_mqttview.error = status.error;
    }
    m_peers.Reap(nowus);
    ShowLights(nowus);
    if (fds[2].revents & POLLIN) HandleRequests(nowus);
    for (const pollfd& listener : {fds[0], fds[1]}) {
      if (!(listener.revents & POLLIN)) continue;
      for (int i = 0; i < kAcceptsPerPass; i++) {
        std::unique_ptr<CPeer> peer;
        if (!m_admission.Accept(
                listener.fd, m_peers.Peers().size(), peer, nowus,
                [&](const std::string& host) { return m_peers.MakeRoom(host, nowus); }))
          break;
        if (peer) m_peers.Add(std::move(peer));
      }
    }
  }
}

void CServer::Shutdown() {
  m_inbox->Close();
  m_peers.Clear();
  m_pacing.Shutdown(GetTimeUs());
  // Written, or given up on, before the log's last line.
  m_statefile.reset();
  Log(LogLevel::Info, "lights off, exiting");
}
