// The library's whole conversation with a daemon that answers with arbitrary bytes: a stand-in
// daemon on loopback writes the input as its entire reply stream and then ends it, while the
// library connects (hello, lights), sets options, sends frames in sync and unsynced mode, changes
// its priority and pings. Whatever the replies, every call must end (the stream's end is a
// failure, not a wait) with the handle in a usable state.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "client.h"
#include "fuzzcheck.h"

namespace {

// Accepts one connection per input, writes that input's script and shuts its sending side, then
// reads (and drops) what the library sends until it closes.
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
    m_thread = std::thread([this] { Serve(); });
    // Lives as long as the process: libFuzzer never returns from its loop.
    m_thread.detach();
  }

  int Port() const { return m_port; }

  void SetScript(std::string script) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = std::move(script);
  }

 private:
  void Serve() {
    for (;;) {
      const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string script;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        script = m_script;
      }
      size_t sent = 0;
      while (sent < script.size()) {
        const ssize_t n = send(fd, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      char buffer[65536];
      while (read(fd, buffer, sizeof(buffer)) > 0) {
      }
      close(fd);
    }
  }

  int m_listener = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::string m_script;
  std::thread m_thread;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CScriptedDaemon* const daemon = new CScriptedDaemon();
  daemon->SetScript(std::string(reinterpret_cast<const char*>(data), size));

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
