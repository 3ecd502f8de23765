/*
 * Runs olad as nobody through setpriv and learns that it is up by polling its RPC port. The
 * constructor checks what the machine has, writes the config folder, hands it to nobody, picks a
 * port and calls Start(). Restart() reuses that folder and port.
 */
#include "olad.h"

#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "freeport.h"
#include "readfile.h"

namespace {

constexpr char kOlad[] = "/usr/bin/olad";
constexpr char kSetpriv[] = "/usr/bin/setpriv";
// The plugins of Debian's olad; each gets a config file that turns it off.
const char* const kPlugins[] = {"artnet", "e131",       "espnet",  "ftdidmx", "gpio",
                                "karate", "kinet",      "milinst", "opendmx", "openpixelcontrol",
                                "osc",    "pathport",   "renard",  "sandnet", "shownet",
                                "spi",    "stageprofi", "uartdmx", "usbdmx",  "usbserial"};

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(uint16_t(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool EnterOwnNetwork(std::string& why) {
  // unshare moves the calling thread alone; threads and children made later inherit the new
  // namespace, but threads already running would stay in the old one.
  if (unshare(CLONE_NEWNET) != 0) {
    why = std::string("cannot make a network namespace of the test's own: ") + strerror(errno);
    return false;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    // Loopback starts down in a new namespace. The flags were read first so that IFF_UP is added
    // to them instead of replacing them.
    request.ifr_flags |= IFF_UP;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  // The message is built before close, which could change errno.
  if (!up) why = std::string("cannot bring loopback up: ") + strerror(errno);
  close(fd);
  return up;
}

COlad::COlad() {
  const passwd* nobody = getpwnam("nobody");
  if (access(kOlad, X_OK) != 0)
    m_missing = "no olad (the ola package) on this machine";
  else if (access(kSetpriv, X_OK) != 0)
    m_missing = "no setpriv to run olad as nobody";
  else if (!nobody)
    m_missing = "no user nobody to run olad as";
  // When the folder or a chown below fails, Ok() is false while Missing() stays empty.
  if (!m_missing.empty() || m_dir.Path().empty()) return;
  // nobody reaches its folder through ours.
  chmod(m_dir.Path().c_str(), 0711);
  m_config = m_dir.Path() + "/config";
  std::filesystem::create_directory(m_config);
  for (const char* plugin : kPlugins)
    std::ofstream(m_config + "/ola-" + plugin + ".conf") << "enabled = false\n";
  std::ofstream(m_config + "/ola-dummy.conf") << "enabled = true\n";
  // olad rewrites its config as nobody, so the files and the folder itself must belong to that
  // user.
  for (const auto& entry : std::filesystem::directory_iterator(m_config))
    if (chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
  if (chown(m_config.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
  m_port = FreeTcpPort();
  Start();
}

// m_process is declared after m_dir, so it is destroyed first, while the folder's owner still
// exists.
COlad::~COlad() = default;

std::string COlad::Log() const { return ReadFile(m_dir.Path() + "/olad.log"); }

// Returns file names, such as "ola-artnet.conf", in directory order. Needs the config folder: with
// m_config empty, directory_iterator throws.
std::vector<std::string> COlad::PluginsOn() const {
  std::vector<std::string> on;
  for (const auto& entry : std::filesystem::directory_iterator(m_config)) {
    const std::string name = entry.path().filename();
    if (name.rfind("ola-", 0) != 0 || name == "ola-dummy.conf" || name == "ola-server.conf" ||
        name == "ola-universe.conf" || name == "ola-port.conf")
      continue;
    // olad rewrites these files while it runs: a file caught half-written says neither, so only
    // a file that says so counts as on.
    const std::string text = ReadFile(entry.path());
    if (text.find("enabled = true") != std::string::npos) on.push_back(name);
  }
  return on;
}

// Works on a paused olad too, as SIGKILL ends a stopped process. m_ok is cleared here because
// Start() leaves it alone when it fails.
void COlad::Kill() {
  if (!m_process) return;
  m_process->Signal(SIGKILL);
  m_process->Wait(10000);
  m_ok = false;
}

// Ok() stays true during a pause.
void COlad::Pause() {
  if (m_process) m_process->Signal(SIGSTOP);
}

void COlad::Resume() {
  if (m_process) m_process->Signal(SIGCONT);
}

bool COlad::Restart() {
  Kill();
  return Start();
}

// Needs the user nobody to exist, and the previous olad to be dead: the new process is created
// before the assignment destroys the old CChildProcess, and both would use m_port.
bool COlad::Start() {
  const std::string uid = std::to_string(getpwnam("nobody")->pw_uid);
  const std::string gid = std::to_string(getpwnam("nobody")->pw_gid);
  // --pdeathsig keep: the change of user would clear the child's death with the test.
  m_process = std::make_unique<CChildProcess>(
      std::vector<std::string>{kSetpriv, "--reuid=" + uid, "--regid=" + gid, "--clear-groups",
                               "--pdeathsig", "keep", kOlad, "--config-dir", m_config, "--no-http",
                               "--no-register-with-dns-sd", "--rpc-port", std::to_string(m_port),
                               "--log-level", "3"},
      std::vector<std::string>{"HOME=" + m_dir.Path()}, m_dir.Path() + "/olad.log");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Gives up early when olad ends by itself; otherwise tries about every 10 ms for up to 10 s.
  while (m_process->Ok() && m_process->Running() && std::chrono::steady_clock::now() < end) {
    if (Accepts(m_port)) return m_ok = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
