// The library's whole conversation with a daemon that answers with arbitrary bytes: the input's
// NUL bytes split it into answers, and a stand-in daemon on loopback sends the next answer for
// each request line it gets (or, when none comes within a moment, all the rest unasked), then
// ends the stream. The library meanwhile connects (hello, lights), sets options, sends frames in
// sync and unsynced mode, changes its priority and pings. Whatever the answers, every call must end
// (the stream's end is a failure, not a wait) with the handle in a usable state.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "fuzzcheck.h"

namespace {

// How long the stand-in waits for a request before it sends the remaining answers anyway.
constexpr int kTalkAheadMs = 2;

// Accepts one connection per input and plays that input's answers on it.
class CScriptedDaemon {
 public:
  CScriptedDaemon() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(m_listener >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
    FUZZ_CHECK(listen(m_listener, 4) == 0);
    socklen_t size = sizeof(address);
    FUZZ_CHECK(getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    m_port = ntohs(address.sin_port);
    // Lives as long as the process: libFuzzer never returns from its loop.
    std::thread([this] { Serve(); }).detach();
  }

  int Port() const { return m_port; }

  void SetAnswers(std::vector<std::string> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = std::move(answers);
  }

 private:
  static void Send(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void Serve() {
    for (;;) {
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Small answers go out at once, as the daemon's do.
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      std::vector<std::string> answers;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        answers = m_answers;
      }
      Play(fd, answers);
      close(fd);
    }
  }

  static void Play(int fd, const std::vector<std::string>& answers) {
    size_t next = 0;
    size_t requests = 0;  // request lines not answered yet
    bool ended = false;
    char buffer[65536];
    for (;;) {
      while (requests > 0 && next < answers.size()) {
        Send(fd, answers[next++]);
        requests--;
      }
      if (next == answers.size() && !ended) {
        shutdown(fd, SHUT_WR);
        ended = true;
      }
      pollfd p = {fd, POLLIN, 0};
      const int ready = poll(&p, 1, next < answers.size() ? kTalkAheadMs : -1);
      if (ready == 0) {
        // The library waits for more than the answers so far: it gets all the rest.
        while (next < answers.size()) Send(fd, answers[next++]);
        continue;
      }
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; i++) requests += buffer[i] == '\n';
    }
  }

  int m_listener = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::vector<std::string> m_answers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CScriptedDaemon* const daemon = new CScriptedDaemon();
  std::vector<std::string> answers(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0)
      answers.emplace_back();
    else
      answers.back() += static_cast<char>(data[i]);
  }
  daemon->SetAnswers(std::move(answers));

  CClient client;
  client.SetScanRange(4, 3);
  if (!client.Connect("127.0.0.1", daemon->Port(), 2000000)) {
    FUZZ_CHECK(client.Error()[0] != '\0');
    FUZZ_CHECK(client.LightCount() == 0);
    return 0;
  }
  for (int i = 0; i < client.LightCount(); i++) FUZZ_CHECK(client.LightName(i) != nullptr);
  if (client.LightCount() > 0) {
    FUZZ_CHECK(client.SetOption(0, "gamma 2.5"));
    const char* value = nullptr;
    FUZZ_CHECK(client.GetOption(0, "gamma", &value) && std::strcmp(value, "2.5") == 0);
  }
  FUZZ_CHECK(client.SetOption(-1, "smoothing 100"));

  const int rgb[3] = {255, 128, 0};
  int used = -1;
  for (int frame = 0; frame < 3; frame++) {
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 4; x++) client.AddPixelXY(x, y, rgb);
    if (!client.SendRgb(frame != 1, &used)) return 0;
    FUZZ_CHECK(used == 0 || used == 1);
  }
  if (!client.SetPriority(200)) return 0;
  used = -1;
  if (client.Ping(&used)) FUZZ_CHECK(used == 0 || used == 1);
  return 0;
}
