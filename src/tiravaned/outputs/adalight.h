// CAdalightOutput: a microcontroller on a serial port that takes frames of "Ada", the LED count
// minus one (high byte, low byte), a checksum (high ^ low ^ 0x55) and the RGB bytes. Opening the
// port resets many boards, so it is opened once and kept open; the first frame waits for the
// board's "Ada\n" greeting or the boot wait. Frames never come faster than the line carries them.
// An unplugged device is closed and opened again every 2 seconds.
#ifndef TIRAVANED_OUTPUTS_ADALIGHT_H
#define TIRAVANED_OUTPUTS_ADALIGHT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/io/framewriter.h"
#include "outputs/output.h"
#include "uniquefd.h"

struct SAdalightSettings {
  std::string device;
  int baud = 115200;
  // Wait after opening when the board sends no greeting, microseconds.
  int64_t bootus = 2000000;
  int channels = 3;  // bytes per LED
};

// The frame of LEDs with channels bytes each (3, or 4 for RGBW sketches).
std::vector<uint8_t> AdalightFrame(const std::vector<uint8_t>& rgb, int channels = 3);
// Microseconds the line takes for bytes at baud, 10 bits per byte (start, 8 data, stop).
int64_t SerialTimeUs(size_t bytes, int baud);

class CAdalightOutput : public COutput {
 public:
  // Keys: device (required), baud (a standard rate), boot (seconds).
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CAdalightOutput(std::string name, int ledcount, SAdalightSettings settings);
  CAdalightOutput(const CAdalightOutput&) = delete;
  CAdalightOutput& operator=(const CAdalightOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override { return m_fd.Get(); }
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  int64_t NextTick() const override;
  void Tick(int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  std::string Target() const override { return m_settings.device; }

 private:
  enum class State { Closed, Greeting, Ready };

  void Open(int64_t nowus);
  void Close(const std::string& why, int64_t nowus);
  void ReadInput(int64_t nowus);
  void StartFrame(int64_t nowus);
  void WriteFrame(int64_t nowus);

  SAdalightSettings m_settings;
  CUniqueFd m_fd;
  State m_state = State::Closed;
  int64_t m_openedus = 0;     // microseconds
  int64_t m_retryus = 0;      // next open attempt while closed, microseconds
  int64_t m_nextframeus = 0;  // earliest start of the next frame at the baud rate, microseconds
  std::string m_input;        // the tail of what the board sent while we wait for its greeting
  std::vector<uint8_t> m_pending;  // the newest frame not yet started, as RGB
  bool m_haspending = false;
  CFrameWriter m_writer;         // the frame on its way, header included
  std::vector<uint8_t> m_onway;  // that frame as RGB
  std::string m_lasterror;       // logged once until it changes
};

#endif
