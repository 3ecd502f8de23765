/*
 * Runs the daemon under test in a temporary folder of its own and lets the test follow what it
 * logs and writes. The constructor writes the config, then Start forks, executes the daemon and
 * waits for the log line that names its port. Log text piles up over all runs, so m_runstart marks
 * where the current one begins. m_pid is positive only while there is a child still to be reaped,
 * and m_seen holds, for each output file, how many lines WaitForLine and SkipLines have used up.
 */
#include "daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "forkchild.h"
#include "protocol.h"
#include "readfile.h"

namespace {

// Waits for pid to end, at most timeoutms: its wait status, or -1 when it still runs.
int WaitPid(pid_t pid, int timeoutms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  int status = 0;
  while (true) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    // waitpid gives 0 while the child runs and a negative value on an error; an error ends the
    // wait at once, also with -1.
    if (r < 0 || std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a daemon ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

CDaemon::CDaemon(const std::string& config, const std::vector<std::string>& extra)
    : CDaemon(config, extra, SOptions()) {}

CDaemon::CDaemon(const std::string& config, const std::vector<std::string>& extra, SOptions options)
    : m_extra(extra), m_options(options) {
  char pattern[] = "/tmp/tiravaned-test-XXXXXX";
  if (!mkdtemp(pattern)) return;
  m_dir = pattern;
  Rewrite(config);
  Start("127.0.0.1:0");
}

void CDaemon::Rewrite(const std::string& config) {
  std::string text = config;
  // The search goes on at the inserted folder name, which does not contain the marker, so each
  // round leaves one marker fewer and the loop ends.
  for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
    text.replace(at, 5, m_dir);
  std::ofstream(m_dir + "/tiravaned.conf") << text;
}

bool CDaemon::WaitForStderr(const std::string& text, int count, int timeoutms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  do {
    const std::string log = Stderr();
    int found = 0;
    // Counts over the whole log, earlier runs included: after a Restart(), count has to allow for
    // their matches too.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) found++;
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

CDaemon::~CDaemon() {
  Kill();
  if (m_stderrpipe >= 0) close(m_stderrpipe);
  if (!m_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
}

std::string CDaemon::TextConfig(int nrlights, const std::string& daemonkeys) {
  std::ostringstream c;
  c << "[daemon]\n" << daemonkeys << "\n\n";
  c << "[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = " << nrlights << "\n";
  for (int i = 0; i < nrlights; i++) {
    // Light i gets an equal share of the width at full height: with 2 lights, l0 scans 0 to 0.5
    // and l1 0.5 to 1.
    c << "\n[light l" << i << "]\noutput = out\nleds = " << i
      << "\nhscan = " << static_cast<double>(i) / nrlights << " "
      << static_cast<double>(i + 1) / nrlights << "\nvscan = 0 1\n";
  }
  return c.str();
}

bool CDaemon::Start(const std::string& listen) {
  if (m_dir.empty()) return false;
  std::string logpath = m_dir + "/stderr.log";
  int log = -1;
  size_t logstart = 0;
  if (m_options.stderrpipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // A restart brings a new pipe. What was read from the old one stays in m_stderrtext, and its
    // length is where this run's text begins.
    if (m_stderrpipe >= 0) close(m_stderrpipe);
    m_stderrpipe = fds[0];
    log = fds[1];
    logstart = m_stderrtext.size();
  } else {
    log = open(logpath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return false;
    struct stat st = {};
    fstat(log, &st);
    // The file is opened for appending, so its size now is where this run begins. Without it, the
    // wait below would find the "listening on" of an earlier run and take its port.
    logstart = st.st_size;
  }

  // No web view unless the test asks for one (extra "-w ..." comes later and wins).
  std::vector<std::string> args = {TIRAVANED_PATH, "-c", m_dir + "/tiravaned.conf", "-l", listen,
                                   "-w",           "off"};
  args.insert(args.end(), m_extra.begin(), m_extra.end());
  m_pid = ForkChild();
  if (m_pid == 0) {
    // Set in the child, so the limit holds for the daemon and leaves the test process alone.
    if (m_options.maxfiles > 0) {
      const rlimit limit = {rlim_t(m_options.maxfiles), rlim_t(m_options.maxfiles)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The daemon's local socket goes into its own folder, not the user's runtime directory.
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    unsetenv("RUNTIME_DIRECTORY");
    dup2(log, STDERR_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(log);
  if (m_pid < 0) return false;

  m_runstart = logstart;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    std::string text = Stderr();
    size_t at = text.find("listening on ", logstart);
    size_t eol = at == std::string::npos ? std::string::npos : text.find('\n', at);
    // Waits for the newline too, as a half-written line could give a port with digits missing.
    if (eol != std::string::npos) {
      std::string address = text.substr(at, eol - at);
      m_port = std::atoi(address.c_str() + address.rfind(':') + 1);
      return m_port > 0;
    }
    int status = 0;
    // A daemon that exits before it listens is reaped here. Its code is kept for Stop(), and m_pid
    // = -1 tells the other methods that there is no process to signal.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_exitstatus = ExitCode(status);
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Still running but silent after 10 s: m_pid stays set, so Stop() or the destructor can end it.
  return false;
}

// Start makes m_dir the daemon's runtime directory. The name depends on m_port, so this needs a
// start that succeeded.
std::string CDaemon::LocalSocket() const { return m_dir + "/" + LocalSocketName(m_port); }

std::string CDaemon::Stderr() const {
  if (m_stderrpipe < 0) return ReadFile(m_dir + "/stderr.log");
  for (;;) {
    pollfd p = {m_stderrpipe, POLLIN, 0};
    char buffer[65536];
    // The zero timeout keeps read from blocking on an empty pipe: the loop takes what is there,
    // adds it to m_stderrtext and returns all text so far.
    ssize_t n = poll(&p, 1, 0) == 1 ? read(m_stderrpipe, buffer, sizeof(buffer)) : 0;
    if (n <= 0) return m_stderrtext;
    m_stderrtext.append(buffer, n);
  }
}

int CDaemon::WebPort() const {
  const std::string prefix = "tiravaned: info: web view on http://127.0.0.1:";
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;) {
    const std::string log = Stderr();
    // This run's: a restarted daemon takes a port of its own.
    const size_t at = log.find(prefix, m_runstart);
    // The closing "/" and newline show that the port is complete; atoi stops at the "/", so
    // ":8080/" gives 8080.
    if (at != std::string::npos && log.find("/\n", at) != std::string::npos)
      return std::atoi(log.c_str() + at + prefix.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

int CDaemon::Stop() {
  // The daemon ended during Start or was already stopped: a code kept by Start is handed out once,
  // and a second call gives -1.
  if (m_pid <= 0) {
    int status = m_exitstatus;
    m_exitstatus = -1;
    return status;
  }
  // A process stopped by Pause() would not act on SIGTERM until it is continued.
  kill(m_pid, SIGCONT);
  kill(m_pid, SIGTERM);
  int status = WaitPid(m_pid, 10000);
  if (status == -1) {
    kill(m_pid, SIGKILL);
    status = WaitPid(m_pid, 10000);
  }
  m_pid = -1;
  return ExitCode(status);
}

void CDaemon::Kill() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

void CDaemon::Pause() {
  if (m_pid > 0) kill(m_pid, SIGSTOP);
}

void CDaemon::Resume() {
  if (m_pid > 0) kill(m_pid, SIGCONT);
}

bool CDaemon::Restart() {
  int port = m_port;
  Stop();
  // Start sets the port again once the daemon listens; after a failed start it stays 0 instead of
  // naming a port nobody serves.
  m_port = 0;
  m_seen.clear();
  return Start("127.0.0.1:" + std::to_string(port));
}

std::vector<std::string> CDaemon::Lines(const std::string& file) const {
  std::vector<std::string> lines;
  std::istringstream text(ReadFile(m_dir + "/" + file));
  // Only complete lines: the daemon may be writing the last one right now.
  std::string line;
  // getline reaches the end of the text only when the last line has no newline: "a\nb" gives just
  // "a".
  while (std::getline(text, line))
    if (!text.eof()) lines.push_back(line);
  return lines;
}

bool CDaemon::WaitForLine(const std::function<bool(const std::string&)>& match, std::string* found,
                          int timeoutms, const std::string& file) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  do {
    std::vector<std::string> lines = Lines(file);
    // Starts behind the last match: a match at index 1 stores 2, so the next call begins at index
    // 2. Without a match nothing is used up, and a later call can look at the same lines again.
    for (size_t i = m_seen[file]; i < lines.size(); i++) {
      if (match(lines[i])) {
        if (found) *found = lines[i];
        m_seen[file] = i + 1;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// A line still being written is not counted, so WaitForLine sees it once it is complete.
void CDaemon::SkipLines(const std::string& file) { m_seen[file] = Lines(file).size(); }
