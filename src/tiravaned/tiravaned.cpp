// tiravaned, the light daemon: reads its config (or the built-in layout), makes its outputs,
// listens for light clients and serves them in one event loop (CServer) until SIGINT, SIGTERM or
// SIGHUP, then turns the lights black.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "config.h"
#include "configreport.h"
#include "log.h"
#include "server.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int /*signal*/) { g_stop = 1; }

const char kUsage[] =
    "usage: tiravaned [-c FILE] [-l ADDRESS:PORT] [-v] [--check]\n"
    "       tiravaned --help | --version\n";

const char kHelp[] =
    "  -c FILE          read the configuration from FILE instead of the built-in one\n"
    "  -l ADDRESS:PORT  listen there instead of the configured address\n"
    "  -v               log debug lines too\n"
    "  --check          check the configuration, print a summary and exit; opens no device\n"
    "                   and listens nowhere\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and exit\n";

enum { kCheckOption = 256 };

}  // namespace

int main(int argc, char** argv) {
  std::string configfile, listen;
  bool check = false;
  static const option kOptions[] = {{"check", no_argument, nullptr, kCheckOption},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "c:l:vh", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 'c':
        configfile = optarg;
        break;
      case 'l':
        listen = optarg;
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
      default:
        std::cerr << kUsage;
        return 1;
    }
  }
  if (optind < argc) {
    std::cerr << kUsage;
    return 1;
  }

  std::string text = DefaultConfigText(), filename = "built-in config", error;
  if (!configfile.empty()) {
    if (!ReadConfigFile(configfile, text, error)) {
      Log(LogLevel::Error, error);
      return 1;
    }
    filename = configfile;
  }
  SConfig config;
  if (!ParseConfig(text, filename, config, error) ||
      (listen.empty() && !CheckListenHost(config, filename, error))) {
    Log(LogLevel::Error, error);
    return 1;
  }
  if (!listen.empty() &&
      !ParseListenAddress(listen, config.daemon.listenhost, config.daemon.listenport)) {
    Log(LogLevel::Error, "-l needs ADDRESS:PORT, the port 0 to 65535, not " + listen);
    return 1;
  }
  for (const std::string& warning : CoverageWarnings(config)) Log(LogLevel::Warning, warning);

  if (check) {
    CServer server;
    if (!server.Setup(config, filename, error, true)) {
      Log(LogLevel::Error, error);
      return 1;
    }
    std::cout << ConfigSummary(config, filename);
    return 0;
  }

  // Stop signals stay blocked except while the loop waits, so none is lost between its checks.
  sigset_t stopsignals, waitmask;
  sigemptyset(&stopsignals);
  sigaddset(&stopsignals, SIGINT);
  sigaddset(&stopsignals, SIGTERM);
  // A closed terminal, too, should leave the lights dark.
  sigaddset(&stopsignals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopsignals, &waitmask);
  sigdelset(&waitmask, SIGINT);
  sigdelset(&waitmask, SIGTERM);
  sigdelset(&waitmask, SIGHUP);
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A vanished reader (client or pipe) must not kill the daemon.
  signal(SIGPIPE, SIG_IGN);

  CServer server;
  if (!server.Setup(config, filename, error) ||
      !server.Listen(config.daemon.listenhost, config.daemon.listenport, error)) {
    Log(LogLevel::Error, error);
    return 1;
  }
  server.Run(&g_stop, waitmask);
  server.Shutdown();
  return 0;
}
