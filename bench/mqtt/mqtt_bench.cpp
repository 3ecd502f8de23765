// MQTT through a real broker: a private mosquitto on loopback, the built daemon with a WLED
// output whose UDP receiver is the bench's, and the bench's own MQTT client. Prints the latency
// from a command's publication to the first packet with its colour (200 commands, each at a
// random moment; median, 99th percentile, worst), once published by the client already connected
// and once through mosquitto_pub (which starts, connects and publishes, as a script would); then
// the gaps between the frames of a client sending every 20 ms while the broker is up, stalled
// (SIGSTOP) and gone (SIGKILL). Asserts nothing.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "daemon.h"
#include "freeport.h"
#include "lineclient.h"
#include "measure.h"
#include "mqttprobe.h"
#include "uniquefd.h"

namespace {

constexpr int kCommands = 200;

// A UDP socket on 127.0.0.1 and a free port: the WLED controller.
class CReceiver {
 public:
  CReceiver() { m_fd.Reset(BindLoopback(SOCK_DGRAM, m_port)); }
  int Port() const { return m_port; }
  // The next packet within timeoutms: its first LED's red, or -1.
  int NextRed(int timeoutms) {
    pollfd pfd{m_fd.Get(), POLLIN, 0};
    uint8_t packet[1500];
    if (poll(&pfd, 1, timeoutms) != 1) return -1;
    const ssize_t n = recv(m_fd.Get(), packet, sizeof(packet), 0);
    return n >= 5 ? packet[2] : -1;
  }

 private:
  CUniqueFd m_fd;
  int m_port = 0;
};

std::string Config(int broker, int port) {
  return "[daemon]\nsilence = 3600\nfade = 0\n[mqtt]\nbroker = 127.0.0.1:" +
         std::to_string(broker) + "\ntopic = bench\ndiscovery = off\n[output w]\ntype = wled\n" +
         "host = 127.0.0.1\nport = " + std::to_string(port) +
         "\nleds = 1\n[light a]\noutput = w\nleds = 0\nhscan = 0 1\nvscan = 0 1\n";
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * values.size()))];
}

void PrintRow(const char* name, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("| %s | - | - | - |\n", name);
    return;
  }
  std::printf("| %s | %.2f | %.2f | %.2f |\n", name, Median(ms), Percentile(ms, 0.99),
              *std::max_element(ms.begin(), ms.end()));
}

// Command to LED: publish(red) for reds 1, 2, ... at random moments; milliseconds each.
template <typename F>
std::vector<double> Latencies(CReceiver& wled, F publish) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> pause(0, 20000);
  std::vector<double> ms;
  for (int i = 0; i < kCommands; i++) {
    const int red = 1 + i % 250;
    usleep(pause(random));
    while (wled.NextRed(0) != -1) {
    }
    const int64_t start = NowNs();
    publish(red);
    for (int got = -2; got != red;) {
      got = wled.NextRed(2000);
      if (got == -1) break;
    }
    ms.push_back((NowNs() - start) / 1e6);
  }
  return ms;
}

std::string Command(int red) {
  return "{\"state\":\"ON\",\"color\":{\"r\":" + std::to_string(red) + ",\"g\":0,\"b\":0}}";
}

}  // namespace

int main() {
  CBroker broker;
  CReceiver wled;
  if (!broker.Ok()) {
    std::fprintf(stderr, "no broker: %s\n", broker.Log().c_str());
    return 1;
  }
  CDaemon daemon(Config(broker.Port(), wled.Port()));
  CMqttProbe probe(broker.Port(), "bench/state");
  if (!daemon.Ok() || !probe.Connected() ||
      !probe.WaitFor([](const SMqttProbeMessage& m) { return m.topic == "bench/state"; })) {
    std::fprintf(stderr, "no daemon: %s\n", daemon.Stderr().c_str());
    return 1;
  }

  std::printf("Command to LED through mosquitto on loopback, %d commands:\n\n", kCommands);
  std::printf("| published by | median ms | 99th percentile ms | worst ms |\n|---|---|---|---|\n");
  PrintRow("a connected client",
           Latencies(wled, [&](int red) { probe.Publish("bench/set", Command(red)); }));
  PrintRow("mosquitto_pub",
           Latencies(wled, [&](int red) { broker.Publish("bench/set", Command(red)); }));

  // A client in capture mode, frames every 20 ms, while the broker has trouble.
  probe.Publish("bench/set", "{\"effect\":\"capture\"}");
  std::atomic<bool> done{false};
  std::thread sender([&] {
    CLineClient client(daemon.Port());
    client.Ask("hello 1");
    for (int i = 0; !done; i++) {
      client.Send("rgb 0 " + std::to_string(1 + i % 250) + " 0 0\n");
      usleep(20000);
    }
  });
  auto gaps = [&](int seconds) {
    std::vector<double> ms;
    int64_t last = NowNs();
    for (const int64_t end = NowNs() + int64_t(seconds) * 1000000000; NowNs() < end;) {
      if (wled.NextRed(100) < 0) continue;
      const int64_t now = NowNs();
      ms.push_back((now - last) / 1e6);
      last = now;
    }
    return ms;
  };
  gaps(1);
  std::printf("\nGaps between frames sent every 20 ms:\n\n");
  std::printf("| broker | median ms | 99th percentile ms | worst ms |\n|---|---|---|---|\n");
  PrintRow("up", gaps(5));
  broker.Pause();
  PrintRow("stalled (SIGSTOP)", gaps(5));
  broker.Resume();
  broker.Kill();
  PrintRow("gone (SIGKILL), reconnecting", gaps(5));
  done = true;
  sender.join();
  return 0;
}
