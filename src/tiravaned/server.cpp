#include "server.h"

#include <poll.h>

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

bool CServer::Setup(const SConfig& config, const std::string& filename, std::string& error) {
  const size_t nrlights = config.lights.size();
  m_selection.Setup(nrlights, std::llround(config.daemon.silence * 1e6),
                    std::llround(config.daemon.fade * 1e6));
  m_peers.Setup(config);
  m_admission.Setup(config.daemon.clients, LineLimit(nrlights));
  return m_pacing.Setup(config, filename, error);
}

bool CServer::Listen(const std::string& host, int port, std::string& error) {
  return m_admission.Listen(host, port, error);
}

int64_t CServer::OnTick(int64_t nowus) {
  m_selection.Select(m_peers.Peers(), nowus);
  m_selection.OnTick(nowus);
  if (m_selection.TakeChanged()) m_pacing.Show(m_selection.Lights(), nowus);
  m_pacing.OnTick(nowus);
  return std::min(m_selection.NextDeadline(m_peers.Peers()), m_pacing.NextDeadline());
}

void CServer::Run(const volatile sig_atomic_t* stop, const sigset_t& mask) {
  m_pacing.Show(m_selection.Lights(), GetTimeUs());
  std::vector<pollfd> fds;
  while (!*stop) {
    const int64_t deadline = OnTick(GetTimeUs());

    fds.clear();
    fds.push_back({m_admission.Fd(), POLLIN, 0});
    m_peers.AddPollFds(fds);
    const size_t nrpeers = m_peers.Peers().size();
    m_pacing.AddPollFds(fds);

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
    const int64_t nowus = GetTimeUs();
    m_peers.OnPoll(&fds[1], nowus);
    m_pacing.OnPoll(&fds[1 + nrpeers], nowus);
    m_peers.Reap(nowus);
    if (m_selection.TakeChanged()) m_pacing.Show(m_selection.Lights(), nowus);
    if (fds[0].revents & POLLIN) {
      for (int i = 0; i < kAcceptsPerPass; i++) {
        std::unique_ptr<CPeer> peer;
        if (!m_admission.Accept(m_peers.Peers().size(), peer)) break;
        if (peer) m_peers.Add(std::move(peer));
      }
    }
  }
}

void CServer::Shutdown() {
  m_peers.Clear();
  m_pacing.Shutdown(GetTimeUs());
  Log(LogLevel::Info, "lights off, exiting");
}
