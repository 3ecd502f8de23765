#include "server.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "log.h"
#include "protocol.h"
#include "timeutils.h"

namespace {

// Connections taken per pass, so that a storm of them cannot starve the served peers.
constexpr int kAcceptsPerPass = 16;

}  // namespace

bool CServer::Setup(const SConfig& config, const std::string& filename, std::string& error,
                    bool checkonly) {
  const size_t nrlights = config.lights.size();
  const int64_t fadeus = std::llround(config.daemon.fade * 1e6);
  m_selection.Setup(nrlights, std::llround(config.daemon.silence * 1e6), fadeus);
  m_control.Setup(nrlights, fadeus);
  m_peers.Setup(config);
  m_admission.Setup(config.daemon.clients, LineLimit(nrlights), config.daemon.allow);
  if (!m_pacing.Setup(config, filename, error, checkonly)) return false;

  auto layout = std::make_shared<SWebLayout>();
  layout->lights.assign(config.lights.begin(), config.lights.end());
  for (size_t o = 0; o < config.outputs.size(); o++) {
    const SOutputConfig& oc = config.outputs[o];
    layout->outputs.push_back({oc.name, oc.type.value, m_pacing.Output(o).Target(), oc.leds});
  }
  m_weblayout = std::move(layout);
  m_pacing.SetMaster(m_control.Control().brightness);
  m_pacing.SetStatus(ControlSummary(m_control.Control()));
  return true;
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

SWebSnapshot CServer::Snapshot() const {
  SWebSnapshot snapshot;
  snapshot.layout = m_weblayout;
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

void CServer::ShowLights(int64_t nowus) {
  // Both are taken, so that neither stays marked; the selection's lights matter only while they
  // go out as they are.
  const bool source = m_selection.TakeChanged();
  const bool control = m_control.TakeChanged();
  if (control || (source && m_control.PassesSource()))
    m_pacing.Show(m_control.Lights(m_selection.Lights()), nowus);
}

void CServer::HandleRequests(int64_t nowus) {
  for (CControlInbox::SPending& pending : m_inbox->Take()) {
    SControlReply reply;
    if (pending.request.kind == SControlRequest::Kind::Change) {
      const SControl before = m_control.Control();
      m_control.Apply(pending.request.change, m_selection.Lights(), nowus);
      const SControl& after = m_control.Control();
      if (after != before) {
        m_pacing.SetMaster(after.brightness);
        m_pacing.SetStatus(ControlSummary(after));
        // Power and mode are what a reader of the log looks for; a slider's every step is not.
        Log(after.on != before.on || after.mode != before.mode ? LogLevel::Info : LogLevel::Debug,
            "control: " + ControlSummary(after));
      }
    }
    reply.control = m_control.Control();
    pending.reply.set_value(std::move(reply));
  }
  ShowLights(nowus);
}

int64_t CServer::OnTick(int64_t nowus) {
  m_peers.OnTick(nowus);
  m_selection.Select(m_peers.Peers(), nowus);
  m_selection.OnTick(nowus);
  m_control.OnTick(m_selection.Lights(), nowus);
  ShowLights(nowus);
  m_pacing.OnTick(nowus);
  const std::string summary = m_connectionlog.Summary(nowus);
  if (!summary.empty()) Log(LogLevel::Info, summary);
  int64_t deadline = std::min({m_selection.NextDeadline(m_peers.Peers()), m_control.NextDeadline(),
                               m_pacing.NextDeadline(), m_peers.NextDeadline(),
                               m_admission.NextDeadline(nowus), m_connectionlog.NextDeadline()});
  if (m_view) {
    m_view->Touch();
    if (m_view->Due(nowus)) m_view->Publish(Snapshot(), nowus);
    deadline = std::min(deadline, m_view->NextDeadline());
  }
  return deadline;
}

void CServer::Run(const volatile sig_atomic_t* stop, const sigset_t& mask) {
  m_pacing.Show(m_control.Lights(m_selection.Lights()), GetTimeUs());
  std::vector<pollfd> fds;
  while (!*stop) {
    const int64_t tickus = GetTimeUs();
    const int64_t deadline = OnTick(tickus);

    fds.clear();
    fds.push_back({m_admission.PollFd(tickus), POLLIN, 0});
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
    // once (clients flooding the daemon) a stop request would stay pending for good. The only
    // signals blocked here are the stop signals, so any pending one is let in now; the loop
    // ends after this pass, which still serves what has arrived.
    sigset_t pending;
    if (sigpending(&pending) == 0 && !sigisemptyset(&pending)) {
      sigset_t blocked;
      pthread_sigmask(SIG_SETMASK, &mask, &blocked);
      pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
    }
    const int64_t nowus = GetTimeUs();
    m_peers.OnPoll(&fds[2], nowus);
    m_pacing.OnPoll(&fds[2 + nrpeers], nowus);
    if (fds.back().revents) LogFlush();
    if (fds[fds.size() - 2].revents & POLLIN) {
      const SMqttStatus status = m_mqtt->TakeStatus();
      m_mqttview.state = status.state;
      m_mqttview.error = status.error;
    }
    m_peers.Reap(nowus);
    ShowLights(nowus);
    if (fds[1].revents & POLLIN) HandleRequests(nowus);
    if (fds[0].revents & POLLIN) {
      for (int i = 0; i < kAcceptsPerPass; i++) {
        std::unique_ptr<CPeer> peer;
        if (!m_admission.Accept(m_peers.Peers().size(), peer, nowus)) break;
        if (peer) m_peers.Add(std::move(peer));
      }
    }
  }
}

void CServer::Shutdown() {
  m_inbox->Close();
  m_peers.Clear();
  m_pacing.Shutdown(GetTimeUs());
  Log(LogLevel::Info, "lights off, exiting");
}
