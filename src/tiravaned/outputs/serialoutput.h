// CSerialOutput: a microcontroller on a serial port that takes whole frames of a type's format
// (CAdalightOutput, CTpm2Output). Opening the port resets many boards, so it is opened once and
// kept open; the first frame waits for the board's greeting, when the type knows one, or the boot
// wait. Frames never come faster than the line carries them, and only the frame on its way and
// the newest one wait. An unplugged device is closed and opened again every 2 seconds.
#ifndef TIRAVANED_OUTPUTS_SERIALOUTPUT_H
#define TIRAVANED_OUTPUTS_SERIALOUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/io/framewriter.h"
#include "outputs/output.h"
#include "uniquefd.h"

struct SSerialSettings {
  std::string device;
  int baud = 115200;
  // Wait after opening when the board sends no greeting, microseconds.
  int64_t bootus = 2000000;
};

// Reads device (required), baud (a standard rate) and boot (seconds) into settings; the section
// may hold those and the type's own keys, nothing else.
bool ReadSerialKeys(const SOutputSetup& setup, const std::vector<std::string>& own,
                    SSerialSettings& settings, std::string& error, int& errorline);

// Microseconds the line takes for bytes at baud, 10 bits per byte (start, 8 data, stop).
int64_t SerialTimeUs(size_t bytes, int baud);

class CSerialOutput : public COutput {
 public:
  CSerialOutput(const CSerialOutput&) = delete;
  CSerialOutput& operator=(const CSerialOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override { return m_fd.Get(); }
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  int64_t NextTick() const override;
  void Tick(int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  std::string Target() const override { return m_settings.device; }

 protected:
  // greeting: what the board sends once it is ready, "" for none (the boot wait alone).
  CSerialOutput(std::string name, int ledcount, SSerialSettings settings, std::string greeting);

  // The bytes on the line for one frame of the LEDs' bytes.
  virtual std::vector<uint8_t> Frame(const std::vector<uint8_t>& rgb) const = 0;

 private:
  enum class State { Closed, Greeting, Ready };

  void Open(int64_t nowus);
  void Close(const std::string& why, int64_t nowus);
  void ReadInput(int64_t nowus);
  void StartFrame(int64_t nowus);
  void WriteFrame(int64_t nowus);

  SSerialSettings m_settings;
  std::string m_greeting;
  CUniqueFd m_fd;
  State m_state = State::Closed;
  int64_t m_openedus = 0;     // microseconds
  int64_t m_retryus = 0;      // next open attempt while closed, microseconds
  int64_t m_nextframeus = 0;  // earliest start of the next frame at the baud rate, microseconds
  std::string m_input;        // the tail of what the board sent while we wait for its greeting
  std::vector<uint8_t> m_pending;  // the newest frame not yet started, as the LEDs' bytes
  bool m_haspending = false;
  CFrameWriter m_writer;         // the frame on its way, header included
  std::vector<uint8_t> m_onway;  // that frame as the LEDs' bytes
  std::string m_lasterror;       // logged once until it changes
};

#endif
