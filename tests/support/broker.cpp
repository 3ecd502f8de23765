/*
 * Keeps a private mosquitto running for a test and sends messages to it. The constructor first
 * makes the certificates and the password file that the options ask for, then Start picks a port
 * and StartOn writes the config, launches the broker and watches its log until it is up. m_port is
 * 0 until the first start that succeeds and keeps its value from then on, so Restart comes back at
 * the address the clients know.
 */
#include "broker.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "freeport.h"
#include "readfile.h"

namespace {

constexpr char kMosquitto[] = "/usr/sbin/mosquitto";
constexpr char kMosquittoPub[] = "/usr/bin/mosquitto_pub";
constexpr char kMosquittoPasswd[] = "/usr/bin/mosquitto_passwd";
constexpr char kOpenssl[] = "/usr/bin/openssl";

// Runs a program to its end, at most 10 s: true when it exits with 0.
bool Run(const std::vector<std::string>& args, const std::string& logpath) {
  CChildProcess child(args, {}, logpath);
  // A program still running after 10 s gives -1 here and is killed when child goes out of scope.
  const int status = child.Wait(10000);
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A certificate authority and, signed by it, the broker's certificate for the address 127.0.0.1,
// valid for a day.
bool MakeCertificates(const std::string& dir) {
  const std::string log = dir + "/openssl.log";
  // The address has to be a subject alternative name, where TLS clients look for an IP address.
  std::ofstream(dir + "/san.ext") << "subjectAltName = IP:127.0.0.1\n";
  // The order matters: the authority comes first, then the broker's key and request, then the
  // signature that needs both. The first failure skips the rest. -nodes leaves the keys without a
  // passphrase, so nothing prompts for one.
  return Run({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
              "/CN=tiravane test authority", "-keyout", dir + "/ca.key", "-out", dir + "/ca.crt"},
             log) &&
         Run({kOpenssl, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
              dir + "/broker.key", "-out", dir + "/broker.csr"},
             log) &&
         Run({kOpenssl, "x509", "-req", "-days", "1", "-in", dir + "/broker.csr", "-CA",
              dir + "/ca.crt", "-CAkey", dir + "/ca.key", "-CAcreateserial", "-extfile",
              dir + "/san.ext", "-out", dir + "/broker.crt"},
             log);
}

}  // namespace

CBroker::CBroker() : CBroker(SOptions()) {}

CBroker::CBroker(const SOptions& options) : m_options(options) {
  // Each early return leaves m_process null, which makes Ok() false.
  if (m_dir.Path().empty()) return;
  if (m_options.tls && !MakeCertificates(Dir())) return;
  if (!m_options.user.empty() &&
      !Run({kMosquittoPasswd, "-b", "-c", Dir() + "/passwords", m_options.user, m_options.password},
           Dir() + "/passwd.log"))
    return;
  Start();
}

// m_process is declared after m_dir and so destroyed before it: the broker is dead before its
// folder goes.
CBroker::~CBroker() = default;

bool CBroker::Ok() { return m_process && m_process->Running(); }

std::string CBroker::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string CBroker::Log() const { return ReadFile(Dir() + "/broker.log"); }

void CBroker::Kill() {
  if (!m_process) return;
  // SIGKILL also ends a broker that Pause() stopped. The wait lets the old process give up its
  // port before Restart() binds it again.
  m_process->Signal(SIGKILL);
  m_process->Wait(10000);
  m_process.reset();
}

bool CBroker::Restart() {
  Kill();
  return Start();
}

void CBroker::Pause() {
  if (m_process) m_process->Signal(SIGSTOP);
}

void CBroker::Resume() {
  if (m_process) m_process->Signal(SIGCONT);
}

bool CBroker::Publish(const std::string& topic, const std::string& payload, bool retain) const {
  std::vector<std::string> args = {
      kMosquittoPub, "-h", "127.0.0.1", "-p", std::to_string(m_port), "-t", topic, "-m", payload};
  if (retain) args.push_back("-r");
  if (m_options.tls) args.insert(args.end(), {"--cafile", CaFile()});
  if (!m_options.user.empty())
    args.insert(args.end(), {"-u", m_options.user, "-P", m_options.password});
  return Run(args, Dir() + "/pub.log");
}

bool CBroker::Start() {
  if (m_port != 0) return StartOn(m_port);
  // Another test may take the free port before the broker binds it: then another one.
  for (int attempt = 0; attempt < 5; attempt++) {
    const int port = FreeTcpPort();
    // StartOn sets m_port only on success, so a failed attempt leaves it 0 and the next one is
    // free to use another port.
    if (port != 0 && StartOn(port)) return true;
  }
  return false;
}

bool CBroker::StartOn(int port) {
  const std::string logpath = Dir() + "/broker.log";
  // All runs append to one log. Searching from its present length keeps an earlier run's "
  // running" from passing for this one's.
  const size_t logstart = Log().size();
  std::ofstream config(Dir() + "/mosquitto.conf");
  config << "listener " << port << " 127.0.0.1\n"
         << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type all\n";
  if (m_options.tls)
    config << "cafile " << CaFile() << "\ncertfile " << Dir() << "/broker.crt\nkeyfile " << Dir()
           << "/broker.key\n";
  if (m_options.user.empty())
    config << "allow_anonymous true\n";
  else
    config << "allow_anonymous false\npassword_file " << Dir() << "/passwords\n";
  // Run as root, it would become the user mosquitto, who cannot read this folder.
  if (const passwd* user = getpwuid(getuid())) config << "user " << user->pw_name << "\n";
  // Closing flushes the text to disk before mosquitto reads it.
  config.close();

  m_process = std::make_unique<CChildProcess>(
      std::vector<std::string>{kMosquitto, "-c", Dir() + "/mosquitto.conf"},
      std::vector<std::string>{}, logpath);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A broker that exits early, as when the port is taken, ends the wait without using up the 10 s.
  while (m_process->Ok() && m_process->Running() && std::chrono::steady_clock::now() < end) {
    if (Log().find(" running", logstart) != std::string::npos) {
      m_port = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Kill();
  return false;
}
