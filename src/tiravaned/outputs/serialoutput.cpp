/*
 * Drives an LED controller on a serial port, from opening the device to pacing its frames. A port
 * goes from Closed to Greeting, where the device may still be starting, and to Ready once its
 * greeting arrives or the boot wait ends. Show keeps the newest frame, and StartFrame sends it
 * when the port is ready, the writer idle and the time for the last frame has passed. Any failure
 * goes through Close, which sets the time for Tick to open the device again.
 */
#include "outputs/serialoutput.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "log.h"
#include "outputs/io/flushpump.h"
#include "outputs/sectionkeys.h"
#include "timeutils.h"

namespace {

constexpr int64_t kReopenUs = 2000000;

// termios takes speeds as constants, not as plain numbers, so a rate has to be listed here to be
// usable.
const std::pair<int, speed_t> kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool Speed(int baud, speed_t& speed) {
  for (const auto& entry : kSpeeds) {
    if (entry.first == baud) {
      speed = entry.second;
      return true;
    }
  }
  return false;
}

// Raw 8N1 at the given speed, no flow control, the modem lines ignored. VMIN 1 with O_NONBLOCK
// makes read return 0 only on a hang-up, never for "no data yet".
bool SetRaw(int fd, speed_t speed) {
  termios tio;
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  // Clears the size, parity, stop bit and hardware flow control flags first, because CS8 can only
  // be set properly once the CSIZE bits are gone.
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

bool ReadSerialKeys(const SOutputSetup& setup, const std::vector<std::string>& own,
                    SSerialSettings& settings, std::string& error, int& errorline) {
  // The caller's own keys are added to the shared ones, so that the check for unknown keys accepts
  // both.
  std::vector<std::string> known{"device", "baud", "boot"};
  known.insert(known.end(), own.begin(), own.end());
  if (!CheckOutputKeys(setup, known, error, errorline) ||
      !ReadRequiredKey(setup, "device", settings.device, error, errorline) ||
      !ReadIntKey(setup, "baud", 50, 4000000, settings.baud, error, errorline) ||
      !ReadSecondsKey(setup, "boot", 0, 60, settings.bootus, error, errorline))
    return false;
  speed_t speed;
  // The range check alone lets through rates such as 100000, which have no constant.
  if (!Speed(settings.baud, speed)) {
    error = "baud must be a standard rate such as 115200";
    // at() throws when the key is absent, so the default in SSerialSettings has to be a rate
    // listed in kSpeeds.
    errorline = setup.keys.at("baud").line;
    return false;
  }
  return true;
}

// A byte takes ten bits on the wire: a start bit, eight data bits and a stop bit. 1000 bytes at
// 115200 baud give 86805 µs. Widening before multiplying keeps the product in 64 bits; baud must
// not be 0.
int64_t SerialTimeUs(size_t bytes, int baud) { return int64_t(bytes) * 10 * 1000000 / baud; }

CSerialOutput::CSerialOutput(std::string name, int ledcount, SSerialSettings settings,
                             std::string greeting)
    : COutput(std::move(name), ledcount),
      m_settings(std::move(settings)),
      m_greeting(std::move(greeting)) {
  // A device that is absent now is no error for the constructor: Close schedules the retry.
  Open(GetTimeUs());
}

void CSerialOutput::Show(const std::vector<uint8_t>& rgb, int64_t nowus) {
  if (rgb.size() < 3) return;
  m_pending = rgb;
  m_haspending = true;
  // A frame that cannot start yet stays in m_pending, where a newer one replaces it; Tick starts
  // it later.
  if (m_state == State::Ready && !m_writer.Busy() && nowus >= m_nextframeus) StartFrame(nowus);
}

short CSerialOutput::PollEvents() const {
  if (m_state == State::Closed) return 0;
  return POLLIN | (m_writer.Busy() ? POLLOUT : 0);
}

void CSerialOutput::OnPoll(short revents, int64_t nowus) {
  if (m_state == State::Closed) return;
  // Input is read before a hang-up is handled. ReadInput may itself close the port, so the state
  // is checked again below; otherwise one loss would be counted twice.
  if (revents & POLLIN) ReadInput(nowus);
  if (m_state != State::Closed && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
    Close(m_settings.device + " hung up", nowus);
    return;
  }
  if (m_state != State::Closed && (revents & POLLOUT)) WriteFrame(nowus);
}

int64_t CSerialOutput::NextTick() const {
  switch (m_state) {
    case State::Closed:
      return m_retryus;
    case State::Greeting:
      return m_openedus + m_settings.bootus;
    case State::Ready:
      // While the writer is busy POLLOUT drives the work, so no timer is needed.
      if (m_haspending && !m_writer.Busy()) return m_nextframeus;
      break;
  }
  return std::numeric_limits<int64_t>::max();
}

void CSerialOutput::Tick(int64_t nowus) {
  switch (m_state) {
    case State::Closed:
      if (nowus >= m_retryus) Open(nowus);
      break;
    case State::Greeting:
      // The boot wait is a limit as well as a delay: with a greeting set it ends the wait for a
      // silent device, without one it is the whole wait.
      if (nowus >= m_openedus + m_settings.bootus) {
        Log(LogLevel::Debug, "output " + Name() +
                                 (m_greeting.empty() ? ": boot wait over, sending"
                                                     : ": no greeting, sending anyway"));
        m_state = State::Ready;
      }
      break;
    case State::Ready:
      break;
  }
  // Stands after the switch so that a port that has just become ready sends its waiting frame in
  // the same call.
  if (m_state == State::Ready && m_haspending && !m_writer.Busy() && nowus >= m_nextframeus)
    StartFrame(nowus);
}

void CSerialOutput::Flush(int64_t timeoutus) {
  FlushPumpOutput(*this, GetTimeUs() + timeoutus, [this] {
    // A port still in Greeting with a frame waiting is not finished, so the flush goes on until
    // the device is ready or the time runs out.
    return m_state == State::Closed || (!m_haspending && !m_writer.Busy());
  });
}

void CSerialOutput::Open(int64_t nowus) {
  speed_t speed = B115200;
  Speed(m_settings.baud, speed);
  CUniqueFd fd(open(m_settings.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    Close("cannot open " + m_settings.device + ": " + strerror(errno), nowus);
    return;
  }
  if (!SetRaw(fd.Get(), speed)) {
    Close("cannot set up " + m_settings.device + ": " + strerror(errno), nowus);
    return;
  }
  // The descriptor is stored only once the port is fully set up; on the failures above, m_fd never
  // receives it.
  m_fd = std::move(fd);
  m_state = State::Greeting;
  m_openedus = nowus;
  m_nextframeus = nowus;
  // Bytes from before a reopening must not complete a greeting of the new session.
  m_input.clear();
  m_lasterror.clear();
  ReportSending();
  Log(LogLevel::Info, "output " + Name() + ": opened " + m_settings.device);
}

// Tries again after a fixed 2 s, without a growing wait. m_pending survives, so the newest unsent
// frame goes out after the reopening, while the one partly written is dropped.
void CSerialOutput::Close(const std::string& why, int64_t nowus) {
  if (why != m_lasterror) Log(LogLevel::Warning, "output " + Name() + ": " + why);
  m_lasterror = why;
  ReportFailure(OutputState::Missing, why);
  m_fd.Reset();
  m_state = State::Closed;
  m_retryus = nowus + kReopenUs;
  m_writer.Drop();
}

void CSerialOutput::ReadInput(int64_t nowus) {
  char buffer[256];
  for (;;) {
    ssize_t n = read(m_fd.Get(), buffer, sizeof(buffer));
    if (n > 0) {
      // Once the port is ready its input is read only to be thrown away; left unread, it would
      // keep the descriptor readable and the loop awake.
      if (m_state != State::Greeting) continue;
      m_input.append(buffer, n);
      if (!m_greeting.empty() && m_input.find(m_greeting) != std::string::npos) {
        Log(LogLevel::Debug, "output " + Name() + ": greeting received");
        m_state = State::Ready;
        // Sends a waiting frame at once. Tick may close the port on a write error, so the loop is
        // left right after it.
        Tick(nowus);
        return;
      }
      // Keep only what may still begin a greeting.
      const size_t keep = m_greeting.empty() ? 0 : m_greeting.size() - 1;
      if (m_input.size() > keep) m_input.erase(0, m_input.size() - keep);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Close(n == 0 ? m_settings.device + " hung up"
                 : "cannot read " + m_settings.device + ": " + strerror(errno),
          nowus);
    return;
  }
}

void CSerialOutput::StartFrame(int64_t nowus) {
  std::vector<uint8_t> frame = Frame(m_pending);
  m_onway.swap(m_pending);
  m_haspending = false;
  // The size is taken before the frame is moved into the writer. 306 bytes at 115200 baud hold the
  // next frame back by 26562 µs, so frames don't pile up in the driver faster than the line
  // carries them.
  m_nextframeus = nowus + SerialTimeUs(frame.size(), m_settings.baud);
  m_writer.Start(std::move(frame));
  WriteFrame(nowus);
}

// Unlike a blocked write, which POLLOUT resumes, a finished one doesn't start the next frame here:
// NextTick and Tick do that once m_nextframeus is reached.
void CSerialOutput::WriteFrame(int64_t nowus) {
  switch (m_writer.WriteTo(m_fd.Get(), false)) {
    case CFrameWriter::Result::Failed:
      Close("cannot write " + m_settings.device + ": " + strerror(errno), nowus);
      break;
    case CFrameWriter::Result::Done:
      ReportSent(m_onway);
      break;
    case CFrameWriter::Result::Blocked:
      break;
  }
}
