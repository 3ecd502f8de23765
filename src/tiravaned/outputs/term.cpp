#include "outputs/term.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "timeutils.h"

namespace {

std::string Position(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

std::unique_ptr<COutput> CTermOutput::Create(const SOutputSetup& setup, std::string& error,
                                             int& errorline) {
  if (!CheckOutputKeys(setup, {}, error, errorline)) return nullptr;
  if (setup.channels != 3) {
    error = "a term output draws red, green and blue: its order takes no w";
    errorline = setup.line;
    return nullptr;
  }
  if (setup.checkonly) return CheckedOutput(setup, kTermTarget);
  return std::unique_ptr<COutput>(new CTermOutput(setup.name, setup.leds, setup.lights));
}

CTermOutput::CTermOutput(const std::string& name, int ledcount, std::vector<SLightConfig> lights)
    : COutput(name, ledcount), m_lights(std::move(lights)) {
  // A description of our own, so that non-blocking writes leave the shell's stdout alone.
  if (isatty(STDOUT_FILENO)) {
    const char* path = ttyname(STDOUT_FILENO);
    if (path) m_tty.Reset(open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  }
  // Set up the screen now, so that the start-up log lines land below the picture.
  m_out = Start();
  Send();
}

CTermOutput::~CTermOutput() {
  if (!m_started) return;
  m_next.clear();
  m_nextrgb.clear();
  m_nextstart += "\x1b[0m\x1b[r\x1b[?25h" + Position(m_rows, 1) + "\n";
  if (m_out.empty()) {
    m_out.swap(m_nextstart);
    m_outdone = 0;
  } else {
    m_next.swap(m_nextstart);
  }
  Flush(200000);
}

bool CTermOutput::Layout() {
  winsize size = {};
  int rows = 24, cols = 80;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  }
  if (m_started && rows == m_rows && cols == m_cols) return false;
  m_rows = rows;
  m_cols = cols;
  // A 16:9 screen with cells about twice as tall as wide; a few rows stay for the log.
  m_height = std::clamp(rows - 6, 3, 18);
  m_width = std::clamp(static_cast<int>(std::lround(m_height * 3.5)), 8, std::max(8, cols - 1));

  m_cellled.assign(m_width * m_height, -1);
  for (int y = 0; y < m_height; y++) {
    for (int x = 0; x < m_width; x++) {
      double h = (x + 0.5) / m_width, v = (y + 0.5) / m_height;
      for (const SLightConfig& light : m_lights)
        if (h >= light.hstart && h < light.hend && v >= light.vstart && v < light.vend)
          m_cellled[y * m_width + x] = light.first;
    }
  }
  return true;
}

std::string CTermOutput::Start() {
  if (!Layout()) return "";
  m_started = true;
  // Clear, hide the cursor, and let only the rows below the picture scroll.
  int logtop = std::min(m_height + 2, m_rows);
  return "\x1b[0m\x1b[2J\x1b[?25l\x1b[" + std::to_string(logtop) + ";" + std::to_string(m_rows) +
         "r" + Position(logtop, 1);
}

void CTermOutput::Show(const std::vector<uint8_t>& rgb, int64_t /*nowus*/) {
  std::string start = Start();
  // Save the cursor (where the log writes), draw at the top, restore it.
  std::string frame =
      "\x1b"
      "7";
  for (int y = 0; y < m_height; y++) {
    frame += Position(y + 1, 1);
    int current = -2;
    bool dark = false;
    for (int x = 0; x < m_width; x++) {
      int led = m_cellled[y * m_width + x];
      if (led < 0 || static_cast<size_t>(led) * 3 + 2 >= rgb.size()) led = -1;
      if (led != current) {
        current = led;
        if (led < 0) {
          frame += "\x1b[0m";
        } else {
          const uint8_t* c = &rgb[led * 3];
          frame += "\x1b[48;2;" + std::to_string(c[0]) + ";" + std::to_string(c[1]) + ";" +
                   std::to_string(c[2]) + "m";
          // A dark light still shows where it is: grey dots on its colour.
          dark = std::max({c[0], c[1], c[2]}) < 32;
          if (dark) frame += "\x1b[38;2;90;90;90m";
        }
      }
      frame += led >= 0 && dark ? "\u00b7" : " ";
    }
    frame += "\x1b[0m";
  }
  // The row between the picture and the log, when the terminal has one.
  if (m_height + 1 < m_rows)
    frame += Position(m_height + 1, 1) + "\x1b[0m\x1b[2K" +
             m_status.substr(0, static_cast<size_t>(std::max(0, m_cols - 1)));
  frame +=
      "\x1b"
      "8";
  m_shown = rgb;

  if (m_out.empty()) {
    m_out = start + frame;
    m_outrgb = rgb;
    m_outdone = 0;
    Send();
  } else {
    m_nextstart += start;
    m_next = m_nextstart + frame;
    m_nextrgb = rgb;
  }
}

void CTermOutput::SetStatus(const std::string& text) {
  m_status = "tiravaned: " + text;
  Show(m_shown, 0);
}

int CTermOutput::PollFd() const { return m_out.empty() ? -1 : Fd(); }

short CTermOutput::PollEvents() const { return POLLOUT; }

void CTermOutput::OnPoll(short /*revents*/, int64_t /*nowus*/) { Send(); }

void CTermOutput::Send() {
  while (!m_out.empty()) {
    ssize_t n = write(Fd(), m_out.data() + m_outdone, m_out.size() - m_outdone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A terminal that is gone takes nothing more.
    if (n <= 0) {
      m_out.clear();
      m_next.clear();
      m_nextstart.clear();
      m_outrgb.clear();
      m_nextrgb.clear();
      return;
    }
    m_outdone += n;
    if (m_outdone < m_out.size()) continue;
    if (!m_outrgb.empty()) ReportSent(m_outrgb);
    m_out.swap(m_next);
    m_outrgb.swap(m_nextrgb);
    m_next.clear();
    m_nextrgb.clear();
    m_nextstart.clear();
    m_outdone = 0;
  }
}

void CTermOutput::Flush(int64_t timeoutus) {
  int64_t end = GetTimeUs() + timeoutus;
  for (int64_t now = GetTimeUs(); !m_out.empty() && now < end; now = GetTimeUs()) {
    pollfd p = {Fd(), POLLOUT, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>((end - now) / 1000 + 1, 100)));
    Send();
  }
}
