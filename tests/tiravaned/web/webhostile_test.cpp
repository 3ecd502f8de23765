// The web view against hostile peers while the lights run. Each attack runs in a process of its
// own, from loopback addresses of its own (127.0.0.2 and up) as a hostile machine's would; the
// browser that must still be served and the light client that must not notice come from
// 127.0.0.1. Throughout each attack the lights' round trip and the output's frame interval stay
// near their quiet figures, and a stop during it ends the daemon with status 0 after a black
// frame.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "attack.h"
#include "attackrig.h"
#include "procfs.h"
#include "webclient.h"
#include "webserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Under AddressSanitizer the daemon's memory holds the tool's shadow and quarantine, and its time
// goes to the tool's checks: figures of memory, processor time and speed would measure the tool,
// so there only what the daemon does is checked.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kFigures = false;
#else
constexpr bool kFigures = true;
#endif

constexpr milliseconds kQuiet{2000};
constexpr milliseconds kLoud{2000};
constexpr milliseconds kTurn{1000};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A browser beside the attack: GET path on a fresh connection from 127.0.0.1 every 100 ms; a
// request that fails counts as 10 s.
class CBrowser {
 public:
  CBrowser(int port, const std::string& path)
      : m_thread([this, port, path] {
          while (!m_stop) {
            const auto start = Clock::now();
            const bool ok = Http(port, "GET", path).status == 200;
            const double ms = ok ? MsSince(start) : 10000;
            m_slowestms = std::max(m_slowestms.load(), ms);
            m_requests++;
            std::this_thread::sleep_for(milliseconds(100));
          }
        }) {}
  ~CBrowser() {
    m_stop = true;
    m_thread.join();
  }
  double SlowestMs() const { return m_slowestms; }
  int Requests() const { return m_requests; }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<double> m_slowestms{0};
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

// A hostile connection from address 127.0.0.N whose sends give up after 200 ms, so that an
// attacker never hangs on a daemon that stopped reading; -1 when it cannot connect.
int Attacker(int port, int n, int rcvbuf = 0) {
  const std::string from = "127.0.0." + std::to_string(n);
  const int fd = Connect(port, rcvbuf, from.c_str());
  if (fd < 0) return -1;
  timeval timeout = {0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  return fd;
}

void Drop(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Waits at most 100 ms for any of fds (those not -1) to be ready for events, then calls ready
// on each one that is, or that failed.
void ForEachReady(std::vector<int>& fds, short events, const std::function<void(int&)>& ready) {
  std::vector<pollfd> polled;
  for (int fd : fds)
    if (fd >= 0) polled.push_back({fd, events, 0});
  if (poll(polled.data(), polled.size(), 100) <= 0) return;
  for (const pollfd& p : polled)
    if (p.revents)
      for (int& fd : fds)
        if (fd == p.fd) ready(fd);
}

// The lights do not notice the attack: their round trip stays within 2 ms of the quiet figure
// and the output's frame interval within 5 ms (99th percentiles). An attack in a process of its
// own is measured in turns, a second with its process stopped and a second with it running, four
// times, so that the quiet and loud figures meet the same neighbours on this shared machine; a
// passive attack (sockets that only stay) has no process, and its quiet figures come from before
// it began. A measurement that a neighbour disturbed is taken again, up to three times; an attack
// that slows the lights fails every one.
bool Unnoticed(const CAttackRig::SFigures& quiet, const CAttackRig::SFigures& loud) {
  return loud.frames > 0 && loud.Roundtrip99() <= quiet.Roundtrip99() + 2 &&
         loud.Interval99() <= quiet.Interval99() + 5;
}

void ExpectUnnoticed(CAttackRig& rig, CAttack* attack, CAttackRig::SFigures quiet = {}) {
  CAttackRig::SFigures loud;
  for (int attempt = 0; attempt < 3; attempt++) {
    loud = CAttackRig::SFigures();
    if (attack) {
      quiet = CAttackRig::SFigures();
      for (int turn = 0; turn < 4; turn++) {
        attack->Pause();
        quiet.Add(rig.Measure(kTurn));
        attack->Resume();
        loud.Add(rig.Measure(kTurn));
      }
    } else {
      loud = rig.Measure(kLoud);
    }
    if (Unnoticed(quiet, loud)) break;
  }
  EXPECT_GT(loud.frames, 0);
  if (!kFigures) return;
  EXPECT_LE(loud.Roundtrip99(), quiet.Roundtrip99() + 2) << "quiet " << quiet.Roundtrip99();
  EXPECT_LE(loud.Interval99(), quiet.Interval99() + 5) << "quiet " << quiet.Interval99();
}

// The processor time of pid over a second, in cores.
double CoresOverASecond(pid_t pid) {
  const long ticks = CpuTicks(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(milliseconds(1000));
  return (CpuTicks(pid) - ticks) / double(sysconf(_SC_CLK_TCK)) / (MsSince(start) / 1000);
}

void ExpectCleanStop(CAttackRig& rig) {
  bool black = false;
  EXPECT_EQ(rig.Stop(black), 0);
  EXPECT_TRUE(black);
}

std::string RangeHeader() {
  std::string ranges = "Range: bytes=0-";
  while (ranges.size() < 8192) ranges += ",0-";
  return ranges + "\r\n";
}

TEST(WebHostile, RangesAreIgnoredAndNothingIsAmplified) {
  CAttackRig rig(4000, 10);
  ASSERT_TRUE(rig.Ok()) << rig.Daemon().Stderr();
  const int port = rig.WebPort();
  const std::string request = "HTTP/1.1\r\nHost: 127.0.0.1\r\n" + RangeHeader() + "\r\n";
  // Every route answers with its whole body, once.
  for (const std::string path : {"/", "/api/state", "/metrics", "/events"}) {
    const int fd = Connect(port);
    ASSERT_TRUE(SendAll(fd, "GET " + path + " " + request));
    const SResponse response = ParseResponse(ReadUntil(fd, 10000, [](const std::string& text) {
      return HasWholeResponse(text) || CountEvents(text) >= 1;
    }));
    close(fd);
    EXPECT_EQ(response.status, 200) << path << "\n" << response.head;
    EXPECT_EQ(response.head.find("Content-Range"), std::string::npos) << response.head;
    EXPECT_EQ(response.body.find("multipart"), std::string::npos) << path;
  }

  const CAttackRig::SFigures quiet = rig.Measure(kQuiet);
  // Twenty senders of such requests that never read what comes back.
  std::vector<int> senders;
  for (int i = 0; i < 20; i++) {
    senders.push_back(Attacker(port, 2, 4096));
    SendAll(senders.back(), "GET /api/state " + request);
  }
  ExpectUnnoticed(rig, nullptr, quiet);
  if (kFigures) {
    EXPECT_LT(PeakResidentKb(rig.Daemon().Pid()), 40 * 1024);
  }
  ExpectCleanStop(rig);
  for (int fd : senders) close(fd);
}

TEST(WebHostile, EndlessHeadersCostLittleAndLeaveTheViewFast) {
  CAttackRig rig(100, 10);
  ASSERT_TRUE(rig.Ok()) << rig.Daemon().Stderr();
  const int port = rig.WebPort();
  // Thirty connections from two addresses send header lines without end, and come back when cut.
  CAttack attack([port](SAttackShared& shared) {
    std::string lines;
    for (int i = 0; i < 256; i++) lines += "X-More: yes\r\n";
    std::vector<int> fds(30, -1);
    while (!shared.stop) {
      for (size_t i = 0; i < fds.size(); i++)
        if (fds[i] < 0) {
          fds[i] = Attacker(port, 2 + i % 2);
          if (fds[i] >= 0 && !SendAll(fds[i], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
            Drop(fds[i]);
        }
      ForEachReady(fds, POLLOUT, [&](int& fd) {
        const ssize_t n = send(fd, lines.data(), lines.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) shared.count += n;
        if (n < 0 && errno != EAGAIN) Drop(fd);
      });
    }
    for (int& fd : fds) Drop(fd);
  });
  std::this_thread::sleep_for(milliseconds(300));
  {
    CBrowser browser(port, "/api/state");
    if (kFigures) {
      EXPECT_LT(CoresOverASecond(rig.Daemon().Pid()), 1.0);
    }
    ExpectUnnoticed(rig, &attack);
    EXPECT_GT(browser.Requests(), 5);
    if (kFigures) {
      EXPECT_LT(browser.SlowestMs(), 100);
    }
  }
  if (kFigures) {
    EXPECT_GT(attack.Count(), 10 << 20);
  }
  ExpectCleanStop(rig);
}

struct SHoldCase {
  const char* name;
  // Runs the attack on the view at port until shared.stop.
  void (*attack)(int port, SAttackShared& shared);
};

// Sixty connections from three addresses that send a request head one byte a second.
void Drip(int port, SAttackShared& shared) {
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  std::vector<int> fds;
  for (int i = 0; i < 60; i++) fds.push_back(Attacker(port, 2 + i % 3));
  for (size_t at = 0; !shared.stop; at++) {
    for (size_t i = 0; i < fds.size(); i++) {
      if (fds[i] >= 0 && SendAll(fds[i], std::string(1, at < head.size() ? head[at] : 'a'))) {
        shared.count++;
      } else {
        Drop(fds[i]);
        fds[i] = Attacker(port, 2 + i % 3);
      }
    }
    for (int i = 0; i < 10 && !shared.stop; i++) std::this_thread::sleep_for(milliseconds(100));
  }
  for (int& fd : fds) Drop(fd);
}

// Three thousand connections from one address that never send a byte.
void Idle(int port, SAttackShared& shared) {
  std::vector<int> fds;
  for (int i = 0; i < 3000 && !shared.stop; i++) {
    const int fd = Attacker(port, 2);
    if (fd >= 0) fds.push_back(fd);
    shared.count = static_cast<long>(fds.size());
  }
  while (!shared.stop) std::this_thread::sleep_for(milliseconds(50));
  for (int fd : fds) close(fd);
}

class WebHoldTest : public testing::TestWithParam<SHoldCase> {};

TEST_P(WebHoldTest, ABrowserIsStillAnsweredWithinASecond) {
  CAttackRig rig(100, 10);
  ASSERT_TRUE(rig.Ok()) << rig.Daemon().Stderr();
  const int port = rig.WebPort();
  const CAttackRig::SFigures quiet = rig.Measure(kQuiet);
  const SHoldCase hold = GetParam();
  CAttack attack([port, hold](SAttackShared& shared) { hold.attack(port, shared); });
  // The attack in place before the browser comes.
  std::this_thread::sleep_for(milliseconds(1500));
  {
    CBrowser browser(port, "/");
    ExpectUnnoticed(rig, nullptr, quiet);
    EXPECT_GT(browser.Requests(), 5);
    if (kFigures) {
      EXPECT_LT(browser.SlowestMs(), 1000);
    }
  }
  EXPECT_GT(attack.Count(), 60);
  ExpectCleanStop(rig);
}

INSTANTIATE_TEST_SUITE_P(Attacks, WebHoldTest,
                         testing::Values(SHoldCase{"Drippers", Drip}, SHoldCase{"Idle", Idle}),
                         [](const testing::TestParamInfo<SHoldCase>& info) {
                           return info.param.name;
                         });

TEST(WebHostile, StreamsThatTakeNothingAreDroppedAndTheirPlacesFreed) {
  // Many LEDs: every event is large (even with the colours alone, as base64), so stalled
  // readers' buffers fill soon.
  CAttackRig rig(20000, 10);
  ASSERT_TRUE(rig.Ok()) << rig.Daemon().Stderr();
  const int port = rig.WebPort();
  const CAttackRig::SFigures quiet = rig.Measure(kQuiet);
  std::vector<int> stalled;
  for (int i = 0; i < CWebServer::kMaxStreams; i++) {
    const int fd = Attacker(port, 2, 4096);
    ASSERT_TRUE(SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // The first event, then nothing more is read.
    ReadUntil(fd, 10000, [](const std::string& t) { return CountEvents(t) >= 1; });
    stalled.push_back(fd);
  }
  // The streams are taken, so one more is refused.
  const SResponse refused = Http(port, "GET", "/events");
  EXPECT_EQ(refused.status, 503) << refused.head;
  EXPECT_NE(refused.head.find("\r\nRetry-After: 5"), std::string::npos) << refused.head;

  // While the colours change, a new reader tries every 100 ms until it is served.
  std::atomic<double> servedms{-1};
  const auto start = Clock::now();
  std::thread reader([&] {
    while (servedms < 0 && MsSince(start) < 20000) {
      const int fd = Connect(port);
      SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      // An event, or the whole refusal, after which the connection stays open.
      const std::string text = ReadUntil(fd, 1000, [](const std::string& t) {
        return CountEvents(t) >= 1 || HasWholeResponse(t);
      });
      close(fd);
      if (ParseResponse(text).status == 200 && CountEvents(text) >= 1)
        servedms = MsSince(start);
      else
        std::this_thread::sleep_for(milliseconds(100));
    }
  });
  ExpectUnnoticed(rig, nullptr, quiet);
  reader.join();
  // The stalled readers' buffers fill within a few hundred milliseconds of changes; then a
  // second without a byte taken drops them.
  EXPECT_GT(servedms, 0);
  if (kFigures) {
    EXPECT_LT(servedms, 2000);
  }
  // What was sent before the drop still arrives, then the end.
  for (int fd : stalled) {
    EXPECT_TRUE(WaitClosed(fd, 10000));
    close(fd);
  }
  ExpectCleanStop(rig);
}

TEST(WebHostile, StatePollersOfManyLightsShareOneEncoding) {
  // 65,536 lights: the state is some 6 MB of JSON.
  CAttackRig rig(65536, 20);
  ASSERT_TRUE(rig.Ok()) << rig.Daemon().Stderr();
  const int port = rig.WebPort();
  rig.Measure(kQuiet);
  const long quietkb = ResidentKb(rig.Daemon().Pid());
  // Twenty pollers, each asking again as soon as it has the whole state.
  CAttack pollers([port](SAttackShared& shared) {
    std::vector<int> fds(20, -1);
    std::vector<char> buffer(1 << 20);
    while (!shared.stop) {
      for (int& fd : fds)
        if (fd < 0) {
          fd = Attacker(port, 2);
          if (fd >= 0 &&
              !SendAll(fd,
                       "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"))
            Drop(fd);
        }
      ForEachReady(fds, POLLIN, [&](int& fd) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) shared.count += n;
        if (n == 0 || (n < 0 && errno != EAGAIN)) Drop(fd);
      });
    }
    for (int& fd : fds) Drop(fd);
  });
  // Past the first burst of twenty requests at once.
  std::this_thread::sleep_for(milliseconds(500));
  // One thread serves them all, from one text per snapshot.
  if (kFigures) {
    EXPECT_LT(CoresOverASecond(rig.Daemon().Pid()), 1.5);
  }
  ExpectUnnoticed(rig, &pollers);
  if (kFigures) {
    EXPECT_GT(pollers.Count(), 20 << 20);
  }
  if (kFigures) {
    EXPECT_LT(PeakResidentKb(rig.Daemon().Pid()), quietkb + 64 * 1024);
  }
  ExpectCleanStop(rig);
}

TEST(WebHostile, AmbiguousFramingIsRefusedAndTheConnectionClosed) {
  CAttackRig rig(2, 10);
  ASSERT_TRUE(rig.Ok()) << rig.Daemon().Stderr();
  const int port = rig.WebPort();
  // Each is followed by a second request that must not be answered.
  const std::string second = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (const std::string head :
       {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nTransfer-Encoding: "
        "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon here\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n folded: line\r\n\r\n", "GET / HTTP/1.1\r\n\r\n"}) {
    const int fd = Connect(port);
    ASSERT_TRUE(SendAll(fd, head + second));
    const std::string text = ReadUntil(fd, 10000, HasWholeResponse);
    EXPECT_TRUE(WaitClosed(fd, 2000)) << head;
    close(fd);
    EXPECT_EQ(ParseResponse(text).status, 400) << head << "\n" << text;
    // The second request is never read (the library repeats the head of a 400 of its own, which
    // a client takes as part of that reply's body).
    EXPECT_EQ(text.find(" 200 OK"), std::string::npos) << head << "\n" << text;
    EXPECT_EQ(text.find("tiravaned_clients"), std::string::npos) << head << "\n" << text;
  }
  ExpectCleanStop(rig);
}

}  // namespace
