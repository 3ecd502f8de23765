// What the UDP outputs cost per frame: building the datagrams of one frame (the pure wire-format
// functions) for a few LED counts, and building and sending one frame through a real output to a
// loopback socket. Each figure is the median of several runs; nothing is asserted.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "freeport.h"
#include "measure.h"
#include "outputs/io/flushpump.h"
#include "outputs/udp/artnet.h"
#include "outputs/udp/ddp.h"
#include "outputs/udp/e131.h"
#include "outputs/udp/wled.h"
#include "timeutils.h"
#include "uniquefd.h"

namespace {

constexpr int kRuns = 7;

// Microseconds per call of work, the median of kRuns runs of count calls.
template <typename F>
double MedianUs(int count, F work) {
  return MedianNsPerCall(kRuns, count, work) / 1000;
}

std::vector<uint8_t> Frame(int leds) {
  std::vector<uint8_t> rgb(size_t(leds) * 3);
  for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7 + 1);
  return rgb;
}

// A loopback UDP socket that drops what it gets, read by the bench between frames.
class CSink {
 public:
  CSink() {
    m_fd.Reset(BindLoopback(SOCK_DGRAM | SOCK_NONBLOCK, m_port));
    int size = 8 << 20;
    setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  }
  int Port() const { return m_port; }
  int Drain() {
    static uint8_t buffer[65536];
    int n = 0;
    while (recv(m_fd.Get(), buffer, sizeof(buffer), 0) >= 0) n++;
    return n;
  }

 private:
  CUniqueFd m_fd;
  int m_port = 0;
};

// One frame shown and every datagram read back, per call.
double SendUs(COutput& output, CSink& sink, int leds, int datagrams) {
  std::vector<uint8_t> rgb = Frame(leds);
  FlushPumpOutput(output, GetTimeUs() + 1000000, [&] { return output.PollFd() >= 0; });
  return MedianUs(50, [&](int i) {
    rgb[0] = uint8_t(i);
    output.Show(rgb, GetTimeUs());
    for (int got = 0; got < datagrams;) got += sink.Drain();
  });
}

}  // namespace

int main() {
  std::printf("UDP outputs: building one frame's datagrams, median of %d runs (us)\n", kRuns);
  std::printf("  %6s %10s %10s %10s %10s\n", "LEDs", "wled", "ddp", "e131", "artnet");
  SE131Source source{Cid{}, "tiravaned bench", 100};
  for (int leds : {300, 1000, 10000, 65536}) {
    std::vector<uint8_t> rgb = Frame(leds);
    std::vector<uint8_t> e131seq, artseq;
    volatile size_t sink = 0;  // keeps the work from being optimised away
    int count = leds > 10000 ? 20 : 200;
    double wled = MedianUs(count, [&](int) { sink += WledPackets(rgb, 2).size(); });
    double ddp = MedianUs(count, [&](int i) { sink += DdpPackets(rgb, i % 15 + 1).size(); });
    double e131 = MedianUs(count, [&](int) {
      sink += E131Packets(rgb, source, {1, 170}, e131seq).size();
    });
    double artnet = MedianUs(count, [&](int) {
      sink += ArtnetPackets(rgb, {0, 170}, artseq).size();
    });
    std::printf("  %6d %10.1f %10.1f %10.1f %10.1f\n", leds, wled, ddp, e131, artnet);
  }

  std::printf("One frame of 1000 LEDs built, sent and read back over loopback (us)\n");
  CSink ddpsink, e131sink, artsink;
  SE131Settings e131settings;
  e131settings.host = "127.0.0.1";
  e131settings.port = e131sink.Port();
  CDdpOutput ddp("d", 1000, {"127.0.0.1", ddpsink.Port()});
  CE131Output e131("e", 1000, e131settings);
  CArtnetOutput artnet("a", 1000, {"127.0.0.1", artsink.Port(), {0, 170}});
  std::printf("  ddp (3 datagrams)      %8.1f\n", SendUs(ddp, ddpsink, 1000, 3));
  std::printf("  e131 (6 datagrams)     %8.1f\n", SendUs(e131, e131sink, 1000, 6));
  std::printf("  artnet (6 datagrams)   %8.1f\n", SendUs(artnet, artsink, 1000, 6));
  return 0;
}
