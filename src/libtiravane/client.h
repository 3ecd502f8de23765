// CClient: what a tiravane_* handle points to. It owns the connection to the daemon, the lights
// the daemon reported, their options, the sample grid and the state of each light's colour.
// Start reading at Connect (the handshake) and SendRgb (one frame).
#ifndef LIBTIRAVANE_CLIENT_H
#define LIBTIRAVANE_CLIENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bordersampler.h"
#include "connection.h"
#include "gammatable.h"
#include "light.h"
#include "options.h"
#include "protocol.h"
#include "rgbline.h"
#include "sampler.h"

class CClient {
 public:
  static constexpr int64_t kDefaultTimeoutUs = 5000000;

  CClient() = default;
  CClient(const CClient&) = delete;
  CClient& operator=(const CClient&) = delete;

  bool Connect(const char* address, int port, int timeoutus);
  bool SetPriority(int priority);
  const char* Error() const { return m_error.c_str(); }

  int LightCount() const { return static_cast<int>(m_lights.size()); }
  const char* LightName(int light);

  bool SetOption(int light, const char* text);
  bool GetOption(int light, const char* name, const char** value);

  void SetScanRange(int width, int height);
  void AddPixel(const int* rgb) { m_sampler.AddAll(rgb); }
  void AddPixelXY(int x, int y, const int* rgb) { m_sampler.AddXY(x, y, rgb); }

  bool SendRgb(bool sync, int* outputused);
  bool Ping(int* outputused);
  // Called when a call ran out of memory: drops the connection and says so.
  void OutOfMemory();

 private:
  bool Fail(const std::string& text);
  // Fails on input that arrived unasked (an error reply to an earlier frame) and on a closed
  // connection, so that a gone daemon is noticed before the next write.
  bool CheckIdle();
  // Reads one reply line and fails on an error reply; what names the request for error texts.
  bool Reply(const char* what, std::string* line);
  bool Unexpected(const char* what, const std::string& line);
  bool Handshake(int64_t deadlineus, std::vector<Light>* lights);
  bool RequestOk(const std::string& request, const char* what);
  bool ReadPing(int* outputused);
  // Takes lights as the daemon's lights, with fresh per-light state, mapped onto the grid.
  void ResetLights(std::vector<Light> lights);

  CConnection m_connection;
  int64_t m_timeoutus = kDefaultTimeoutUs;
  std::vector<Light> m_lights;
  LightOptions m_defaults;              // for all lights, also those of later connections
  std::vector<LightOptions> m_options;  // one per light
  std::vector<std::shared_ptr<const CGammaTable>> m_gamma;  // one per light, shared by gamma
  int m_scanwidth = 0;
  int m_scanheight = 0;
  CSampler m_sampler;
  CBorderSampler m_border;      // the lights with blackborder on
  std::vector<Colour> m_means;  // scratch for SendRgb
  std::vector<Colour> m_shown;  // the colours last sent, before gamma, for smoothing
  bool m_hasshown = false;
  int64_t m_lastsendus = 0;  // monotonic microseconds of the last frame
  CRgbLine m_line;
  std::string m_reply;  // scratch for reply lines
  std::string m_error;
  std::string m_optionvalue;  // what GetOption hands out
};

#endif
