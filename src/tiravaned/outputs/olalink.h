// COlaLink: the connection to olad, the Open Lighting Architecture's daemon, on a thread of its
// own that runs libola's client (ola::client::OlaClient over a TCP socket, driven by an
// ola::io::SelectServer), so that nothing olad does or fails to do holds up the event loop. The
// loop hands it the newest frame, one DMX buffer per universe, and learns how the link fares and
// what went out through a descriptor that turns readable (PollFd, then Take). One frame is in
// flight at a time: the next goes once olad has answered every universe of the last, and a newer
// one takes its place meanwhile; a frame olad refuses (a universe it does not have) goes again
// every second. A connection that fails or that olad closes is made again after 0.5 s, the wait
// doubling to 8 s while it keeps failing, and the frame sent last goes to the new one.
//
// The link is the one part of the daemon that uses libola, which brings the protocol buffers
// with it: they take milliseconds to map and bind at every start. So it lives in a module of its
// own (olalink.cpp, built as tiravaned-ola.so), which COlaModule loads when an ola output is
// made; the daemon sees only this interface, and libola's headers stay in the module.
#ifndef TIRAVANED_OUTPUTS_OLALINK_H
#define TIRAVANED_OUTPUTS_OLALINK_H

#include <cstdint>
#include <string>
#include <vector>

class COlaLink {
 public:
  virtual ~COlaLink() = default;

  // How the link fares, as the loop takes it.
  struct SNews {
    bool up = false;            // connected, and olad took the last frame
    bool refused = false;       // connected, but olad refused a universe
    std::string error;          // why not up
    uint64_t failures = 0;      // failures met since the start
    uint64_t frames = 0;        // frames olad took since the start
    std::vector<uint8_t> sent;  // the LEDs' bytes of the last frame olad took
  };

  // The newest frame: universes[i] goes to universe first + i; leds is what it shows, for the
  // view.
  virtual void Send(std::vector<std::vector<uint8_t>> universes, std::vector<uint8_t> leds) = 0;
  // Readable when there is news.
  virtual int PollFd() const = 0;
  virtual SNews Take() = 0;
  // Waits at most timeoutus until the last frame handed over went out, or the link is down;
  // true when nothing waits any more.
  virtual bool WaitSent(int64_t timeoutus) = 0;
};

// The module's entry point, which COlaModule looks up by its name: a new link to olad at ipv4
// (network byte order) and port, whose frames' first buffer goes to universe first; it starts its
// thread and connects. Deleting the link stops the thread, giving up a frame still in flight.
extern "C" __attribute__((visibility("default"))) COlaLink* TiravanedOlaLink(uint32_t ipv4,
                                                                             int port,
                                                                             unsigned first);

#endif
