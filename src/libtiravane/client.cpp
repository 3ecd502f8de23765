/*
 * Talks to tiravaned over one connection, in lines of text answered in order, and turns each
 * frame's samples into the colours it sends. Connect fetches the lights, and ResetLights sizes the
 * per-light vectors, which share the indices of m_lights from then on. Later requests and frames
 * start with CheckIdle, write, then read the answers they expect into m_reply. Failures return
 * false or null with the reason in m_error; a reply that makes no sense also closes the
 * connection, so the caller has to connect again.
 */
#include "client.h"

#include "colour.h"
#include "quote.h"
#include "replies.h"
#include "timeutils.h"

namespace {

// A gamma table for each light's options, shared among lights of equal gamma and taken from old
// where it has one already.
std::vector<std::shared_ptr<const CGammaTable>> GammaTables(
    const std::vector<LightOptions>& options,
    const std::vector<std::shared_ptr<const CGammaTable>>& old) {
  std::vector<std::shared_ptr<const CGammaTable>> distinct;
  auto find = [&distinct](double gamma) {
    for (const auto& t : distinct) {
      if (t->Gamma() == gamma) return t;
    }
    return std::shared_ptr<const CGammaTable>();
  };
  // Old tables go in first, one per gamma, so a new one is built only for a gamma not yet seen;
  // the comparison is exact. Tables no light uses any more are not returned.
  for (const auto& t : old) {
    if (!find(t->Gamma())) distinct.push_back(t);
  }
  std::vector<std::shared_ptr<const CGammaTable>> tables;
  tables.reserve(options.size());
  for (const LightOptions& o : options) {
    std::shared_ptr<const CGammaTable> table = find(o.gamma);
    if (!table) {
      table = std::make_shared<const CGammaTable>(o.gamma);
      distinct.push_back(table);
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

}  // namespace

bool CClient::Fail(const std::string& text) {
  m_error = text;
  return false;
}

void CClient::OutOfMemory() {
  m_connection.Close();
  m_error = "out of memory";
}

bool CClient::Connect(const char* address, int port, int timeoutus) {
  m_connection.Close();
  // Dropped before anything can fail, so a failed Connect leaves no lights of the previous daemon
  // behind.
  ResetLights({});
  m_timeoutus = timeoutus > 0 ? timeoutus : kDefaultTimeoutUs;
  // One deadline covers connecting, the greeting and the whole light list; later requests count
  // m_timeoutus afresh.
  const int64_t deadline = GetTimeUs() + m_timeoutus;

  const std::string host = address ? address : "127.0.0.1";
  if (port == -1) port = kDefaultPort;
  if (port < 1 || port > 65535) {
    return Fail("cannot connect to " + host + ": port " + std::to_string(port) +
                " is out of range 1 to 65535");
  }
  if (!m_connection.Open(host, port, deadline, &m_error)) return false;
  std::vector<Light> lights;
  if (!Handshake(deadline, &lights)) {
    m_connection.Close();
    return false;
  }
  ResetLights(std::move(lights));
  return true;
}

// Fills only the caller's vector, so a list that breaks off never reaches m_lights; Connect closes
// the connection on failure.
bool CClient::Handshake(int64_t deadlineus, std::vector<Light>* lights) {
  const std::string hello = "hello " + std::to_string(kProtocolVersion) + "\n";
  if (!m_connection.Write(hello.data(), hello.size(), deadlineus, &m_error) ||
      !m_connection.ReadLine(&m_reply, deadlineus, &m_error)) {
    return false;
  }
  std::string text;
  if (DaemonError(m_reply, &text)) {
    return Fail("tiravaned at " + m_connection.Peer() + " refused the handshake: " + text);
  }
  if (!ParseHello(m_reply)) return Unexpected("hello", m_reply);

  static const char kLights[] = "lights\n";
  int count = 0;
  if (!m_connection.Write(kLights, sizeof(kLights) - 1, deadlineus, &m_error) ||
      !m_connection.ReadLine(&m_reply, deadlineus, &m_error)) {
    return false;
  }
  if (DaemonError(m_reply, &text)) {
    return Fail("tiravaned at " + m_connection.Peer() + " refused to list its lights: " + text);
  }
  if (!ParseLightCount(m_reply, &count)) return Unexpected("lights", m_reply);
  lights->assign(static_cast<size_t>(count), Light());
  for (Light& light : *lights) {
    if (!m_connection.ReadLine(&m_reply, deadlineus, &m_error)) return false;
    if (!ParseLight(m_reply, &light)) return Unexpected("lights", m_reply);
  }
  return true;
}

void CClient::ResetLights(std::vector<Light> lights) {
  // Everything is built first and then moved in, so that running out of memory half-way leaves
  // the per-light state matching m_lights.
  const size_t n = lights.size();
  // New lights start from m_defaults, so options set for light -1 before connecting reach them.
  std::vector<LightOptions> options(n, m_defaults);
  std::vector<Colour> means(n), shown(n);
  CRgbLine line;
  line.Reserve(static_cast<int>(n));
  CSampler sampler;
  sampler.Build(lights, m_scanwidth, m_scanheight);
  std::vector<std::shared_ptr<const CGammaTable>> gamma = GammaTables(options, m_gamma);
  CBorderSampler border = m_border;
  border.Configure(lights, options, m_scanwidth, m_scanheight);
  m_lights = std::move(lights);
  m_options = std::move(options);
  m_means = std::move(means);
  m_shown = std::move(shown);
  m_line = std::move(line);
  m_sampler = std::move(sampler);
  m_gamma = std::move(gamma);
  m_border = std::move(border);
  // There is no earlier colour to smooth from, so the next frame goes out at its target.
  m_hasshown = false;
}

// After a reply that doesn't fit, later lines can't be matched to requests, so the connection
// goes. The result is false in every case, which lets callers return it directly.
bool CClient::Unexpected(const char* what, const std::string& line) {
  m_connection.Close();
  return Fail("tiravaned at " + m_connection.Peer() + " gave an unexpected reply to " + what +
              ": " + Quoted(line));
}

// Comes before each request after the handshake: a line still waiting would otherwise be read as
// that request's answer. Any waiting line, even an ok, ends the connection.
bool CClient::CheckIdle() {
  if (!m_connection.Poll(&m_error)) return false;
  if (!m_connection.HasLine()) return true;
  // Only a malformed frame is answered unasked; the reply names what was wrong.
  m_connection.ReadLine(&m_reply, 0, &m_error);
  std::string text;
  if (DaemonError(m_reply, &text)) {
    m_connection.Close();
    return Fail("tiravaned at " + m_connection.Peer() + " refused a frame: " + text);
  }
  return Unexpected("rgb", m_reply);
}

// The wait starts now, not when the request was written. A refusal leaves the connection open
// here, since it is itself the answer and the order of replies still holds.
bool CClient::Reply(const char* what, std::string* line) {
  if (!m_connection.ReadLine(line, GetTimeUs() + m_timeoutus, &m_error)) return false;
  std::string text;
  if (DaemonError(*line, &text)) {
    return Fail("tiravaned at " + m_connection.Peer() + " refused " + what + ": " + text);
  }
  return true;
}

bool CClient::RequestOk(const std::string& request, const char* what) {
  if (!CheckIdle() ||
      !m_connection.Write(request.data(), request.size(), GetTimeUs() + m_timeoutus, &m_error) ||
      !Reply(what, &m_reply)) {
    return false;
  }
  return ParseOk(m_reply) || Unexpected(what, m_reply);
}

bool CClient::SetPriority(int priority) {
  if (priority < 0 || priority > 255) {
    return Fail("priority " + std::to_string(priority) + " is out of range 0 to 255");
  }
  return RequestOk("priority " + std::to_string(priority) + "\n", "the priority");
}

const char* CClient::LightName(int light) {
  if (light < 0 || light >= LightCount()) {
    Fail("light " + std::to_string(light) + " doesn't exist, there are " +
         std::to_string(LightCount()) + " lights");
    return nullptr;
  }
  // Points into m_lights, so the name is good only until the next Connect.
  return m_lights[static_cast<size_t>(light)].name.c_str();
}

bool CClient::SetOption(int light, const char* text) {
  if (!text) return Fail("no option given");
  if (light != -1 && (light < 0 || light >= LightCount())) {
    return Fail("light " + std::to_string(light) + " doesn't exist, there are " +
                std::to_string(LightCount()) + " lights");
  }
  LightOptions parsed = light == -1 ? m_defaults : m_options[static_cast<size_t>(light)];
  if (!ParseOption(text, &parsed, &m_error)) return false;
  std::vector<LightOptions> options = m_options;
  if (light != -1) {
    options[static_cast<size_t>(light)] = parsed;
  } else {
    // Only the named option goes to every light; their other per-light settings stay.
    for (LightOptions& o : options) ParseOption(text, &o, &m_error);
  }
  std::vector<std::shared_ptr<const CGammaTable>> gamma = GammaTables(options, m_gamma);
  // Working on a copy keeps the detectors of unchanged thresholds, so setting another option
  // doesn't restart their frame counts. The old border, tables and options stay together if memory
  // runs out here.
  CBorderSampler border = m_border;
  border.Configure(m_lights, options, m_scanwidth, m_scanheight);
  if (light == -1) m_defaults = parsed;
  m_options = std::move(options);
  m_gamma = std::move(gamma);
  m_border = std::move(border);
  return true;
}

bool CClient::GetOption(int light, const char* name, const char** value) {
  if (!name || !value) return Fail("no option or output given");
  if (light < 0 || light >= LightCount()) {
    return Fail("light " + std::to_string(light) + " doesn't exist, there are " +
                std::to_string(LightCount()) + " lights");
  }
  // The caller gets a pointer into m_optionvalue, which the next GetOption may overwrite.
  if (!FormatOption(name, m_options[static_cast<size_t>(light)], &m_optionvalue, &m_error)) {
    return false;
  }
  *value = m_optionvalue.c_str();
  return true;
}

// May be called before Connect: the size is stored, and ResetLights builds with it once the lights
// are known. Sampler and border need the same grid, or KeepFrame takes nothing.
void CClient::SetScanRange(int width, int height) {
  m_scanwidth = width;
  m_scanheight = height;
  m_border.Configure(m_lights, m_options, width, height);
  if (!m_sampler.Build(m_lights, width, height)) {
    m_error = "scan range " + std::to_string(width) + "x" + std::to_string(height) +
              " is not usable: samples are ignored";
  }
}

// Makes one frame: region means, colour correction, smoothing towards the result, then gamma to
// bytes. Without sync or outputused no answer is awaited, and a refusal turns up in the CheckIdle
// of a later call.
bool CClient::SendRgb(bool sync, int* outputused) {
  if (!CheckIdle()) return false;

  const int64_t now = GetTimeUs();
  const int64_t elapsed = m_hasshown ? now - m_lastsendus : 0;
  m_border.KeepFrame(m_sampler);  // before TakeMeans clears the frame
  m_sampler.TakeMeans(m_means.data());
  m_border.TakeMeans(m_means.data());
  m_line.Begin(sync);
  for (size_t i = 0; i < m_lights.size(); ++i) {
    const Colour target = CorrectColour(m_means[i], m_options[i]);
    // m_shown keeps the colour before gamma and rounding, so small smoothing steps add up over
    // frames instead of being lost in a byte.
    m_shown[i] =
        m_hasshown ? SmoothColour(m_shown[i], target, m_options[i].smoothing, elapsed) : target;
    const CGammaTable& gamma = *m_gamma[i];
    m_line.Add(gamma.Byte(m_shown[i].r), gamma.Byte(m_shown[i].g), gamma.Byte(m_shown[i].b));
  }
  m_line.End();
  // Updated even if the write below fails; now was read before the work, so elapsed spans from
  // call to call.
  m_hasshown = true;
  m_lastsendus = now;

  const int64_t deadline = now + m_timeoutus;
  if (!m_connection.Write(m_line.Data(), m_line.Size(), deadline, &m_error)) return false;
  if (outputused) {
    // Asked in the same round trip: the daemon answers in order, after taking the frame.
    static const char kPing[] = "ping\n";
    if (!m_connection.Write(kPing, sizeof(kPing) - 1, deadline, &m_error)) return false;
  }
  if (sync && !Reply("the frame", &m_reply)) {
    // We send only well-formed frames, so a refused one means the daemon's lights are not the
    // ones we know: drop the connection (and a pending ping answer) so the caller reconnects.
    m_connection.Close();
    return false;
  }
  if (sync && !ParseOk(m_reply)) return Unexpected("rgb", m_reply);
  // With sync the frame's ok has been read by now, so the next line is the ping's answer.
  return !outputused || ReadPing(outputused);
}

bool CClient::ReadPing(int* outputused) {
  int used = 0;
  if (!Reply("ping", &m_reply)) return false;
  if (!ParsePing(m_reply, &used)) return Unexpected("ping", m_reply);
  // Written only after a full parse, so a failed ping leaves the caller's value alone.
  if (outputused) *outputused = used;
  return true;
}

bool CClient::Ping(int* outputused) {
  static const char kPing[] = "ping\n";
  if (!CheckIdle() ||
      !m_connection.Write(kPing, sizeof(kPing) - 1, GetTimeUs() + m_timeoutus, &m_error)) {
    return false;
  }
  return ReadPing(outputused);
}
