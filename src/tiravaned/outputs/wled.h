// CWledOutput: an ESP8266/ESP32 LED controller fed over UDP with the realtime protocol: a DRGB
// packet (byte 0 = 2, byte 1 = timeout, then RGB) for up to 490 LEDs, above that DNRGB packets
// (byte 0 = 4, byte 1 = timeout, bytes 2-3 = start index big-endian, then RGB) of at most 489
// LEDs each. The device leaves realtime mode when no packet came for the timeout, so the last
// frame is sent again before that.
#ifndef TIRAVANED_OUTPUTS_WLED_H
#define TIRAVANED_OUTPUTS_WLED_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/output.h"
#include "outputs/resolver.h"
#include "textutils.h"
#include "uniquefd.h"

struct SWledSettings {
  std::string host;
  int port = 21324;
  // Seconds the device keeps the last frame before it shows its own effects again; 255: never.
  int timeout = 2;
};

// The packets that carry one frame.
std::vector<std::vector<uint8_t>> WledPackets(const std::vector<uint8_t>& rgb, int timeout);

class CWledOutput : public COutput {
 public:
  // Keys: host (required), port, timeout.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  CWledOutput(std::string name, int ledcount, SWledSettings settings);
  CWledOutput(const CWledOutput&) = delete;
  CWledOutput& operator=(const CWledOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override;
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  int64_t NextTick() const override;
  void Tick(int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  std::string Target() const override { return HostPortText(m_settings.host, m_settings.port); }

 private:
  void TakeAddress(int64_t nowus);
  void SendPending(int64_t nowus);
  void Fail(const std::string& error, int64_t nowus);

  SWledSettings m_settings;
  CResolver m_resolver;
  CUniqueFd m_socket;
  // The newest frame, kept for the resend that holds the device in realtime mode.
  std::vector<uint8_t> m_frame;
  std::vector<std::vector<uint8_t>> m_packets;
  size_t m_nextpacket = 0;
  bool m_blocked = false;   // the socket's buffer is full: wait for POLLOUT
  int64_t m_sentus = 0;     // when the last frame went out, microseconds
  int64_t m_retryus = 0;    // when to look the host up again after a failure, microseconds
  std::string m_lasterror;  // logged once until it changes
};

#endif
