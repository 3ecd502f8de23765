/*
 * Runs the daemon as a child and hands out the frame lines it prints, each with the time its bytes
 * were read. The constructor writes the config, starts the child and waits until its log names the
 * port; a failure on the way leaves m_port at 0, so Ok() is false. NextLine then cuts lines out of
 * m_buffer and reads the pipe only when no complete line is left there.
 */
#include "textdaemon.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "daemon.h"
#include "readfile.h"

CTextDaemon::CTextDaemon(const std::string& daemonpath, int nrlights,
                         const std::string& daemonkeys) {
  char pattern[] = "/tmp/tiravane-textdaemon-XXXXXX";
  if (!mkdtemp(pattern)) return;
  m_dir = pattern;
  std::string config = CDaemon::TextConfig(nrlights, daemonkeys);
  const std::string file = "@DIR@/out.txt";
  config.replace(config.find(file), file.size(), "-");
  std::ofstream(m_dir + "/tiravaned.conf") << config;

  m_process = std::make_unique<CChildProcess>(
      std::vector<std::string>{daemonpath, "-c", m_dir + "/tiravaned.conf", "-l", "127.0.0.1:0",
                               "-w", "off"},
      // Its local socket in its own folder, not the user's runtime directory.
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_dir}, m_dir + "/stderr.log", true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_process->Running() && std::chrono::steady_clock::now() < end) {
    const std::string text = Stderr();
    const size_t at = text.find("listening on ");
    const size_t eol = at == std::string::npos ? std::string::npos : text.find('\n', at);
    if (eol != std::string::npos) {
      m_port = std::atoi(text.c_str() + text.rfind(':', eol) + 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

CTextDaemon::~CTextDaemon() {
  // Ends the child before the folder it logs to is removed.
  m_process.reset();
  if (!m_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
}

std::string CTextDaemon::Stderr() const { return ReadFile(m_dir + "/stderr.log"); }

int64_t CTextDaemon::NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool CTextDaemon::NextLine(std::string* line, int64_t* arrivalus, int timeoutms) {
  if (!m_process || m_process->StdoutFd() == -1) return false;
  const int64_t end = NowUs() + static_cast<int64_t>(timeoutms) * 1000;
  while (true) {
    const size_t eol = m_buffer.find('\n');
    if (eol != std::string::npos) {
      const size_t start = m_buffer.compare(0, 4, "out ") == 0 ? 4 : 0;
      *line = m_buffer.substr(start, eol - start);
      *arrivalus = m_bufferus;
      m_buffer.erase(0, eol + 1);
      return true;
    }
    const int64_t left = end - NowUs();
    if (left <= 0) return false;
    pollfd fd = {m_process->StdoutFd(), POLLIN, 0};
    // Rounds up: 300 us left wait 1 ms, where plain division would give 0 and spin. A timeout or a
    // signal leads back to the deadline check.
    if (poll(&fd, 1, static_cast<int>((left + 999) / 1000)) <= 0) continue;
    char chunk[65536];
    const ssize_t got = read(fd.fd, chunk, sizeof(chunk));
    if (got <= 0) return false;
    // One time covers the whole chunk: lines that arrive in one read share it.
    m_bufferus = NowUs();
    m_buffer.append(chunk, static_cast<size_t>(got));
  }
}
