// COutput: one device or sink that tiravaned drives (a terminal view, a text log, an LED
// controller on the network or a serial port). The daemon's event loop owns every output, hands
// it frames and polls its descriptor; an output never blocks the loop: it sends what it can and
// keeps only the newest unsent frame.
#ifndef TIRAVANED_OUTPUTS_OUTPUT_H
#define TIRAVANED_OUTPUTS_OUTPUT_H

#include <sys/poll.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// How an output fares, for the web view and the metrics.
enum class OutputState { Sending, Unreachable, Missing };

inline const char* OutputStateName(OutputState state) {
  switch (state) {
    case OutputState::Unreachable:
      return "unreachable";
    case OutputState::Missing:
      return "missing";
    case OutputState::Sending:
      break;
  }
  return "sending";
}

struct SOutputStatus {
  OutputState state = OutputState::Sending;
  std::string error;    // why, while not sending
  uint64_t errors = 0;  // failures met since the start
  uint64_t frames = 0;  // frames that went out whole since the start (a resend is no new frame)
};

class COutput {
 public:
  virtual ~COutput() = default;

  const std::string& Name() const { return m_name; }
  int LedCount() const { return m_ledcount; }
  const SOutputStatus& Status() const { return m_status; }
  // The last frame that went out, as it was handed to Show; empty before any did.
  const std::vector<uint8_t>& LastSent() const { return m_lastsent; }
  // Where the output sends (host and port, device, file), "" for nowhere in particular.
  virtual std::string Target() const { return ""; }

  // The bytes for the output's LEDs in LED order, three per LED (four for an RGBW order), with
  // this output's colour steps and channel order already applied by the daemon, at most at the
  // output's configured rate.
  // nowus: monotonic microseconds.
  virtual void Show(const std::vector<uint8_t>& rgb, int64_t nowus) = 0;

  // What the event loop polls for this output: a descriptor (-1 for none) and its events.
  virtual int PollFd() const { return -1; }
  virtual short PollEvents() const { return 0; }
  virtual void OnPoll(short /*revents*/, int64_t /*nowus*/) {}

  // Timed work (reconnects, rate limits, greetings): the loop calls Tick at or after NextTick().
  virtual int64_t NextTick() const { return std::numeric_limits<int64_t>::max(); }
  virtual void Tick(int64_t /*nowus*/) {}

  // A line about the daemon's state (power, brightness, mode), for an output that shows text
  // beside the lights; the others leave it.
  virtual void SetStatus(const std::string& /*text*/) {}

  // The frame last shown (black) ends the picture: the device is let go until the next Show. An
  // output that sends only what it is shown has nothing more to do; one that sends a still
  // picture again stops, and tells the device the stream ends where its protocol can.
  virtual void LetGo(int64_t /*nowus*/) {}

  // Called once at shutdown, after the last Show (and LetGo): push out what is pending, within
  // timeoutus.
  virtual void Flush(int64_t /*timeoutus*/) {}

 protected:
  COutput(std::string name, int ledcount) : m_name(std::move(name)), m_ledcount(ledcount) {}

  // A failure, counted; state and error hold until ReportSending.
  void ReportFailure(OutputState state, const std::string& error) {
    m_status.state = state;
    m_status.error = error;
    m_status.errors++;
  }
  void ReportSending() {
    m_status.state = OutputState::Sending;
    m_status.error.clear();
  }
  // A frame handed to Show went out whole: to the device, the kernel's socket buffer or the file.
  // Only this counts towards the frames and the picture the view shows.
  void ReportSent(const std::vector<uint8_t>& rgb) {
    m_lastsent = rgb;
    m_status.frames++;
  }

 private:
  std::string m_name;
  int m_ledcount;
  SOutputStatus m_status;
  std::vector<uint8_t> m_lastsent;
};

#endif
