// COlaOutput: DMX universes through olad, the Open Lighting Architecture's daemon, which drives
// the DMX hardware patched to them (USB DMX widgets, SPI pixel drivers, network nodes). The LEDs
// fill universes `universe`, `universe` + 1, ... as E1.31's do; each frame goes to olad over its
// RPC port through libola's client, on a thread of its own (COlaLink), so olad never holds up
// the loop. Its host is looked up as the other outputs' hosts are; olad gone or restarted means
// a new connection after a back-off, and the frame shown last goes to olad again.
#ifndef TIRAVANED_OUTPUTS_OLA_H
#define TIRAVANED_OUTPUTS_OLA_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/io/resolver.h"
#include "outputs/olalink.h"
#include "outputs/olamodule.h"
#include "outputs/output.h"
#include "outputs/udp/universes.h"

struct SOlaSettings {
  std::string host = "127.0.0.1";
  int port = 9010;
  SUniverses universes{1, 170};
};

// The DMX buffers of one frame, one per universe, in order.
std::vector<std::vector<uint8_t>> OlaUniverses(const std::vector<uint8_t>& rgb,
                                               const SUniverses& universes);

class COlaOutput : public COutput {
 public:
  // Keys: host, port (olad's RPC), universe, per_universe.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  COlaOutput(std::string name, int ledcount, SOlaSettings settings, const COlaModule& module);

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override;
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  int64_t NextTick() const override;
  void Tick(int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  std::string Target() const override;

 private:
  void TakeAddress(int64_t nowus);
  void TakeNews();
  // A failure before there is a link: logged once, the lookup tried again 2 s later.
  void Fail(const std::string& error, int64_t nowus);

  SOlaSettings m_settings;
  const COlaModule& m_module;
  CResolver m_resolver;
  std::unique_ptr<COlaLink> m_link;  // once olad's address is known
  int64_t m_retryus = 0;             // the next lookup after a failed one, microseconds
  bool m_haspending = false;         // a frame waits for the link
  std::vector<uint8_t> m_pending;
  uint64_t m_failures = 0;  // the link's, as far as they are counted here
  uint64_t m_frames = 0;    // the link's, as far as they are counted here
  std::string m_lasterror;  // logged once, until frames go out again
};

// "HOST:PORT (universes A-B)": olad and the universes the output fills.
std::string OlaTargetText(const SOlaSettings& settings, int ledcount);

#endif
