// COlaLink: the connection to olad, the Open Lighting Architecture's daemon, on a thread of its
// own that runs libola's client (ola::client::OlaClient over a TCP socket, driven by an
// ola::io::SelectServer), so that nothing olad does or fails to do holds up the event loop. The
// loop hands it the newest frame, one DMX buffer per universe, and learns how the link fares and
// what went out through a descriptor that turns readable (PollFd, then Take). One frame is in
// flight at a time: the next goes once olad has answered every universe of the last, and a newer
// one takes its place meanwhile; a frame olad refuses (a universe it does not have) goes again
// every second. A connection that fails or that olad closes is made again after 0.5 s, the wait
// doubling to 8 s while it keeps failing, and the frame sent last goes to the new one. libola's
// headers stay in the source file.
#ifndef TIRAVANED_OUTPUTS_OLALINK_H
#define TIRAVANED_OUTPUTS_OLALINK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COlaLink {
 public:
  // How the link fares, as the loop takes it.
  struct SNews {
    bool up = false;            // connected, and olad took the last frame
    bool refused = false;       // connected, but olad refused a universe
    std::string error;          // why not up
    uint64_t failures = 0;      // failures met since the start
    uint64_t frames = 0;        // frames olad took since the start
    std::vector<uint8_t> sent;  // the LEDs' bytes of the last frame olad took
  };

  // ipv4: olad's address, network byte order; first: the universe of the frames' first buffer.
  COlaLink(uint32_t ipv4, int port, unsigned first);
  // Stops the thread; a frame still in flight is given up.
  ~COlaLink();
  COlaLink(const COlaLink&) = delete;
  COlaLink& operator=(const COlaLink&) = delete;

  // The newest frame: universes[i] goes to universe first + i; leds is what it shows, for the
  // view.
  void Send(std::vector<std::vector<uint8_t>> universes, std::vector<uint8_t> leds);
  // Readable when there is news.
  int PollFd() const;
  SNews Take();
  // Waits at most timeoutus until the last frame handed over went out, or the link is down;
  // true when nothing waits any more.
  bool WaitSent(int64_t timeoutus);

  struct CImpl;

 private:
  std::unique_ptr<CImpl> m_impl;
};

#endif
