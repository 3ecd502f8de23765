// tiravaned, the light daemon: reads its config (or the built-in layout), makes its outputs,
// listens for light clients and serves them in one event loop (CServer) until SIGINT, SIGTERM or
// SIGHUP, then turns the lights black.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config.h"
#include "log.h"
#include "server.h"
#include "version.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int /*signal*/) { g_stop = 1; }

const char kUsage[] = "usage: tiravaned [-c FILE] [-l ADDRESS:PORT] [-v]\n";

const struct option kLongOptions[] = {{"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};

}  // namespace

int main(int argc, char** argv) {
  std::string configfile, listen;
  int option;
  while ((option = getopt_long(argc, argv, "c:l:vh", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'c':
        configfile = optarg;
        break;
      case 'l':
        listen = optarg;
        break;
      case 'v':
        SetLogLevel(LogLevel::Debug);
        break;
      case 'V':
        std::cout << "tiravaned " TIRAVANE_VERSION "\n";
        return 0;
      default:
        std::cerr << kUsage;
        return option == 'h' ? 0 : 1;
    }
  }
  if (optind < argc) {
    std::cerr << kUsage;
    return 1;
  }

  std::string text = DefaultConfigText(), filename = "built-in config";
  if (!configfile.empty()) {
    std::ifstream in(configfile, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) {
      Log(LogLevel::Error, "cannot read " + configfile + ": " + std::strerror(errno));
      return 1;
    }
    text = content.str();
    filename = configfile;
  }
  SConfig config;
  std::string error;
  if (!ParseConfig(text, filename, config, error)) {
    Log(LogLevel::Error, error);
    return 1;
  }
  if (!listen.empty() &&
      !ParseListenAddress(listen, config.daemon.listenhost, config.daemon.listenport)) {
    Log(LogLevel::Error, "-l needs ADDRESS:PORT, the port 0 to 65535, not " + listen);
    return 1;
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
