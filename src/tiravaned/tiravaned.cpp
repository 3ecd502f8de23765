// tiravaned, the light daemon: reads its config (or the built-in layout), makes its outputs,
// listens for light clients (over TCP, and on a local socket beside it) and serves them in one
// event loop (CServer) until SIGINT or SIGTERM, then turns the lights black. SIGHUP reads the
// config again.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "clients/sessions.h"
#include "config/addresses.h"
#include "config/builtinconfig.h"
#include "config/checkreport.h"
#include "config/config.h"
#include "control/controlroutes.h"
#include "descriptors.h"
#include "log.h"
#include "mqtt/mqttbridge.h"
#include "server.h"
#include "textutils.h"
#include "version.h"
#include "webserver.h"

namespace {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;

void OnStopSignal(int /*signal*/) { g_stop = 1; }
void OnReloadSignal(int /*signal*/) { g_reload = 1; }

// Where the config comes from: the file (or the built-in one) and the options that override it.
struct SConfigSource {
  std::string file;    // "" for the built-in config
  std::string listen;  // -l, "" when not given
  std::string web;     // -w, "" when not given
};

// Reads, parses and checks the config, the options applied; false with error.
bool ReadConfig(const SConfigSource& source, SConfig& config, std::string& filename,
                std::string& error) {
  std::string text = DefaultConfigText();
  filename = "built-in config";
  if (!source.file.empty()) {
    if (!ReadConfigFile(source.file, text, error)) return false;
    filename = source.file;
  }
  if (!ParseConfig(text, filename, config, error) || !ReadControlToken(config, filename, error) ||
      (source.listen.empty() && !CheckListenHost(config, filename, error)) ||
      (source.web.empty() && !CheckWebHost(config, filename, error)))
    return false;
  if (!source.listen.empty() &&
      !ParseListenAddress(source.listen, config.daemon.listenhost, config.daemon.listenport)) {
    error = "-l needs ADDRESS:PORT, the port 0 to 65535, not " + source.listen;
    return false;
  }
  if (!source.web.empty() && !ParseWebAddress(source.web, config.daemon)) {
    error = "-w needs ADDRESS:PORT, the port 0 to 65535, or off, not " + source.web;
    return false;
  }
  for (const std::string& warning : CoverageWarnings(config)) Log(LogLevel::Warning, warning);
  return true;
}

// Lowers clients when the descriptor limit cannot hold them, with a warning.
void FitClients(SConfig& config) {
  const std::string lowered = FitClientsToDescriptorLimit(
      config.daemon.clients, config.outputs.size(),
      CSessions::kSpare + (config.daemon.web ? CWebServer::kMaxDescriptors : 0));
  if (!lowered.empty()) Log(LogLevel::Warning, lowered);
}

// At every exit, after the server is gone: the last log lines get a short while to leave a
// standard error that is slow to take them.
struct SLogDrain {
  ~SLogDrain() { LogDrain(100000); }
};

const char kUsage[] =
    "usage: tiravaned [-c FILE] [-l ADDRESS:PORT] [-w ADDRESS:PORT|off] [-v] [--check]\n"
    "       tiravaned --help | --version\n";

const char kHelp[] =
    "  -c FILE          read the configuration from FILE instead of the built-in one\n"
    "  -l ADDRESS:PORT  listen there instead of the configured address\n"
    "  -w ADDRESS:PORT  serve the web view there instead of the configured address; -w off:\n"
    "                   no web view\n"
    "  -v               log debug lines too\n"
    "  --check          check the configuration, print a summary and exit; opens no device\n"
    "                   and listens nowhere\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and exit\n";

enum { kCheckOption = 256 };

// The lights matter more than the view: a view that cannot start is a warning.
std::unique_ptr<CWebServer> StartWebView(CServer& server, const SDaemonConfig& daemon) {
  auto board = std::make_shared<CSnapshotBoard>();
  auto view = std::make_unique<CWebServer>(board);
  for (SWebRoute& route : ControlRoutes(server.Inbox(), server.Gate()))
    view->AddRoute(std::move(route));
  std::string error;
  if (!view->Start(daemon.webhost, daemon.webport, daemon.weballow, error)) {
    Log(LogLevel::Warning, "web view: " + error + "; going on without it");
    return nullptr;
  }
  server.PublishTo(board);
  Log(LogLevel::Info, "web view on " + view->Url());
  if (IsBeyondLoopback(daemon.webhost))
    Log(LogLevel::Warning,
        "the web view listens beyond loopback: every machine web_allow admits can watch");
  return view;
}

// The lights matter more than the broker: a client that cannot be set up is a warning.
std::unique_ptr<CMqttBridge> StartMqtt(CServer& server, const SMqttConfig& mqtt,
                                       const std::string& password) {
  char hostname[256] = {};
  gethostname(hostname, sizeof(hostname) - 1);
  auto bridge =
      std::make_unique<CMqttBridge>(mqtt, hostname, password, TIRAVANE_VERSION, server.Inbox());
  std::string error;
  if (!bridge->Start(error)) {
    Log(LogLevel::Warning, error + "; going on without MQTT");
    return nullptr;
  }
  server.AttachMqtt(*bridge, HostPortText(mqtt.host, mqtt.port));
  return bridge;
}

const struct option kLongOptions[] = {{"check", no_argument, nullptr, kCheckOption},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};

}  // namespace

int main(int argc, char** argv) {
  // First, so that it ends last.
  SLogDrain drain;
  SConfigSource source;
  bool check = false;
  int option;
  while ((option = getopt_long(argc, argv, "c:l:w:vh", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'c':
        source.file = optarg;
        break;
      case 'l':
        source.listen = optarg;
        break;
      case 'w':
        source.web = optarg;
        break;
      case 'v':
        SetLogLevel(LogLevel::Debug);
        break;
      case kCheckOption:
        check = true;
        break;
      case 'h':
        std::cout << kUsage << kHelp;
        return 0;
      case 'V':
        std::cout << "tiravaned " TIRAVANE_VERSION "\n";
        return 0;
      default:
        std::cerr << kUsage;
        return 1;
    }
  }
  if (optind < argc) {
    std::cerr << kUsage;
    return 1;
  }

  SConfig config;
  std::string filename, error;
  if (!ReadConfig(source, config, filename, error)) {
    Log(LogLevel::Error, error);
    return 1;
  }
  // Read once, at start: the broker link is not made again on a reload.
  std::string password, readable;
  if (!ReadMqttPassword(config.mqtt, filename, password, error, readable)) {
    Log(LogLevel::Error, error);
    return 1;
  }
  if (!readable.empty()) Log(LogLevel::Warning, readable);

  if (check) {
    CServer server;
    if (!server.Setup(config, filename, error, true)) {
      Log(LogLevel::Error, error);
      return 1;
    }
    for (const std::string& warning : OutputHostWarnings(config, filename))
      Log(LogLevel::Warning, warning);
    const std::string broker = MqttHostWarning(config, filename);
    if (!broker.empty()) Log(LogLevel::Warning, broker);
    std::cout << ConfigSummary(config, filename, server.OutputTargets());
    return 0;
  }

  // The signals stay blocked except while the loop waits, so none is lost between its checks.
  sigset_t signals, waitmask;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &signals, &waitmask);
  sigdelset(&waitmask, SIGINT);
  sigdelset(&waitmask, SIGTERM);
  sigdelset(&waitmask, SIGHUP);
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnReloadSignal;
  sigaction(SIGHUP, &action, nullptr);
  // A vanished reader (client or pipe) must not kill the daemon.
  signal(SIGPIPE, SIG_IGN);

  FitClients(config);
  CServer server;
  if (!server.Setup(config, filename, error) ||
      !server.Listen(config.daemon.listenhost, config.daemon.listenport, error)) {
    Log(LogLevel::Error, error);
    return 1;
  }
  // The clients on this machine: TCP still serves them when the local socket cannot be made.
  const std::string socket =
      LocalSocketPath(config.daemon.socket, config.daemon.listenhost, server.Port(),
                      getenv("XDG_RUNTIME_DIR"), getenv("RUNTIME_DIRECTORY"));
  if (!socket.empty() && !server.ListenLocal(socket, error))
    Log(LogLevel::Warning, error + "; going on with TCP alone");
  std::unique_ptr<CWebServer> view;
  if (config.daemon.web) view = StartWebView(server, config.daemon);
  std::unique_ptr<CMqttBridge> mqtt;
  if (config.mqtt.on) mqtt = StartMqtt(server, config.mqtt, password);
  server.ReloadFrom([source](SConfig& reread, std::string& name, std::string& why) {
    if (!ReadConfig(source, reread, name, why)) return false;
    FitClients(reread);
    return true;
  });
  server.Run(&g_stop, waitmask, &g_reload);
  server.Shutdown();
  if (mqtt) mqtt->Stop();
  if (view) view->Stop();
  return 0;
}
