/*
 * Cuts each frame into one DMX buffer per universe and passes them to a COlaLink. The host lookup,
 * begun in the constructor, comes first; until it yields an address, Show keeps just the newest
 * frame in m_pending. TakeAddress then has the module make the link and sends that frame at once.
 * From there on the link's descriptor wakes the loop, and TakeNews turns the link's totals into
 * reports and log lines; Tick and the retry time matter only before the link exists.
 */
#include "outputs/ola.h"

#include <netinet/in.h>
#include <poll.h>

#include <limits>

#include "log.h"
#include "outputs/sectionkeys.h"
#include "textutils.h"
#include "timeutils.h"

namespace {

constexpr int64_t kRetryUs = 2000000;

}  // namespace

std::vector<std::vector<uint8_t>> OlaUniverses(const std::vector<uint8_t>& rgb,
                                               const SUniverses& universes) {
  std::vector<uint8_t> sequences;
  std::vector<std::vector<uint8_t>> buffers;
  // The callback keeps the bare channel bytes and ignores its first two arguments; a buffer's
  // place in the list tells its universe, as the link counts up from the first.
  UniversePackets(
      rgb, universes, sequences,
      [](int, uint8_t&, const uint8_t* channels, size_t count, std::vector<uint8_t>& buffer) {
        buffer.assign(channels, channels + count);
      },
      buffers);
  return buffers;
}

std::string OlaTargetText(const SOlaSettings& settings, int ledcount) {
  return HostPortText(settings.host, settings.port) + " (" +
         UniverseRangeText(settings.universes, ledcount) + ")";
}

std::unique_ptr<COutput> COlaOutput::Create(const SOutputSetup& setup, std::string& error,
                                            int& errorline) {
  SOlaSettings settings;
  if (!CheckOutputKeys(setup, {"host", "port", "universe", "per_universe"}, error, errorline) ||
      !ReadIntKey(setup, "port", 1, 65535, settings.port, error, errorline) ||
      !ReadUniverseKeys(setup, 0, 65535, settings.universes, error, errorline))
    return nullptr;
  // The host is optional, with a default in the settings, but once given it must not be empty.
  if (setup.keys.count("host") && !ReadRequiredKey(setup, "host", settings.host, error, errorline))
    return nullptr;
  // Comes before the module is loaded, so a check does not depend on it.
  if (setup.checkonly) return CheckedOutput(setup, OlaTargetText(settings, setup.leds));
  std::string why;
  const COlaModule* module = COlaModule::Get(why);
  if (module == nullptr) {
    error = "cannot load the module of the ola output: " + why;
    errorline = setup.typeline;
    return nullptr;
  }
  return std::make_unique<COlaOutput>(setup.name, setup.leds, settings, *module);
}

COlaOutput::COlaOutput(std::string name, int ledcount, SOlaSettings settings,
                       const COlaModule& module)
    : COutput(std::move(name), ledcount), m_settings(std::move(settings)), m_module(module) {
  m_resolver.Start(m_settings.host, m_settings.port, SOCK_STREAM);
}

std::string COlaOutput::Target() const { return OlaTargetText(m_settings, LedCount()); }

void COlaOutput::Show(const std::vector<uint8_t>& rgb, int64_t /*nowus*/) {
  if (m_link) {
    m_link->Send(OlaUniverses(rgb, m_settings.universes), rgb);
    return;
  }
  m_pending = rgb;
  m_haspending = true;
}

int COlaOutput::PollFd() const { return m_link ? m_link->PollFd() : m_resolver.PollFd(); }

short COlaOutput::PollEvents() const { return PollFd() >= 0 ? POLLIN : 0; }

void COlaOutput::OnPoll(short /*revents*/, int64_t nowus) {
  if (m_link)
    TakeNews();
  else
    TakeAddress(nowus);
}

int64_t COlaOutput::NextTick() const {
  // With a link or a running name lookup, a descriptor does the waking and no timer is needed. A
  // result that took no thread has no descriptor, so 0 makes the tick due now; an idle resolver
  // waits for the retry time.
  if (m_link || m_resolver.PollFd() >= 0) return std::numeric_limits<int64_t>::max();
  return m_resolver.Busy() ? 0 : m_retryus;
}

void COlaOutput::Tick(int64_t nowus) {
  if (m_link) return;
  if (m_resolver.Busy())
    TakeAddress(nowus);
  else if (nowus >= m_retryus)
    m_resolver.Start(m_settings.host, m_settings.port, SOCK_STREAM);
}

void COlaOutput::Flush(int64_t timeoutus) {
  if (!m_link) return;
  m_link->WaitSent(timeoutus);
  // Collected here without waiting for the loop, so that frames olad took during the wait are
  // still counted.
  TakeNews();
}

void COlaOutput::TakeAddress(int64_t nowus) {
  std::vector<SocketAddress> addresses;
  std::string error;
  if (!m_resolver.Take(addresses, error)) return;
  if (addresses.empty()) {
    Fail("cannot resolve " + m_settings.host + ": " + error, nowus);
    return;
  }
  // olad listens on IPv4; the resolver puts those addresses first.
  const SocketAddress& address = addresses.front();
  if (address.addr.ss_family != AF_INET) {
    Fail(m_settings.host + " has no IPv4 address, which olad needs", nowus);
    return;
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(&address.addr);
  m_link =
      m_module.MakeLink(in->sin_addr.s_addr, m_settings.port, unsigned(m_settings.universes.first));
  // Without this, a still picture shown during the lookup would stay dark until the next Show.
  if (m_haspending) {
    m_link->Send(OlaUniverses(m_pending, m_settings.universes), m_pending);
    m_haspending = false;
  }
}

void COlaOutput::TakeNews() {
  const COlaLink::SNews news = m_link->Take();
  // The link reports totals since it was made, so the loop catches up by the difference: 2 counted
  // here and 4 in the news give two reports, both with the latest error.
  for (; m_failures < news.failures; m_failures++)
    ReportFailure(news.refused ? OutputState::Missing : OutputState::Unreachable, news.error);
  if (!news.error.empty() && news.error != m_lasterror) {
    Log(LogLevel::Warning, "output " + Name() + ": " + news.error);
    m_lasterror = news.error;
  }
  // An empty m_lasterror means no trouble was logged, so a first connection that simply works
  // passes without this message.
  if (news.up && !m_lasterror.empty()) {
    Log(LogLevel::Info, "output " + Name() + ": sending again");
    m_lasterror.clear();
    ReportSending();
  }
  // The view shows the last frame olad took; each one taken counts.
  for (; m_frames < news.frames; m_frames++) ReportSent(news.sent);
}

void COlaOutput::Fail(const std::string& error, int64_t nowus) {
  // A repeated error is logged once but still reported each time. A failure at 10 s puts the next
  // lookup at 12 s.
  if (error != m_lasterror) Log(LogLevel::Warning, "output " + Name() + ": " + error);
  m_lasterror = error;
  ReportFailure(OutputState::Unreachable, error);
  m_retryus = nowus + kRetryUs;
}
