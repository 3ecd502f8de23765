// COpcOutput: an Open Pixel Control server over TCP (LED boards and simulators). Each frame is
// the channel, command 0 (set pixel colours), the data length (16 bits, big-endian) and the RGB
// bytes (RGBW for a four-channel order, which only servers that pass the bytes on take). The
// connection is made without blocking and made again after a loss, waiting 0.5 s and doubling up to
// 8 s. Only the frame on its way and the newest one wait: while the server reads nothing, frames in
// between are dropped.
#ifndef TIRAVANED_OUTPUTS_OPC_H
#define TIRAVANED_OUTPUTS_OPC_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/io/framewriter.h"
#include "outputs/io/resolver.h"
#include "outputs/output.h"
#include "textutils.h"
#include "uniquefd.h"

struct SOpcSettings {
  std::string host;
  int port = 7890;
  int channel = 0;
};

// The most LEDs of channels bytes each that a frame's 16-bit length can describe.
constexpr int OpcMaxLeds(int channels) { return 65535 / channels; }

std::vector<uint8_t> OpcFrame(int channel, const std::vector<uint8_t>& rgb);
// "HOST:PORT (channel N)".
std::string OpcTargetText(const SOpcSettings& settings);

class COpcOutput : public COutput {
 public:
  // Keys: host (required), port, channel; the LEDs must fit in one frame.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  COpcOutput(std::string name, int ledcount, SOpcSettings settings);
  COpcOutput(const COpcOutput&) = delete;
  COpcOutput& operator=(const COpcOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override;
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  int64_t NextTick() const override;
  void Tick(int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  std::string Target() const override { return OpcTargetText(m_settings); }

 private:
  enum class State { Resolving, Connecting, Connected, Waiting };

  void TakeAddresses(int64_t nowus);
  void ConnectNext(int64_t nowus);
  void Connected(int64_t nowus);
  void Lost(const std::string& why, int64_t nowus);
  void StartFrame(int64_t nowus);
  void WriteFrame(int64_t nowus);

  SOpcSettings m_settings;
  State m_state = State::Resolving;
  CResolver m_resolver;
  std::vector<SocketAddress> m_addresses;
  size_t m_nextaddress = 0;
  CUniqueFd m_socket;
  int64_t m_deadlineus = 0;        // end of the connect attempt, or of the wait before the next one
  int64_t m_backoffus;             // the next wait after a loss, microseconds
  std::vector<uint8_t> m_pending;  // the newest frame not yet started, as RGB
  bool m_haspending = false;
  CFrameWriter m_writer;         // the frame on its way, header included
  std::vector<uint8_t> m_onway;  // that frame as RGB
  std::string m_lasterror;       // logged once until it changes
};

#endif
