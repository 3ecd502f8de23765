// tiravanectl: steers a running tiravaned through its web view's control API: power, master
// brightness, a lamp colour or the capture, a reload. One request per run; the reply is printed,
// and an error ends the run with status 1.
#include <getopt.h>

#include <iostream>
#include <string>
#include <vector>

#include "config/addresses.h"
#include "config/config.h"
#include "ctlcommand.h"
#include "httpexchange.h"
#include "version.h"

namespace {

const char kUsage[] =
    "usage: tiravanectl [-w ADDRESS:PORT] [--token-file FILE] COMMAND\n"
    "       tiravanectl -h | --version\n";

const char kHelp[] =
    "commands:\n"
    "  status             print the lights' state: on or off, brightness, capture or lamp\n"
    "  on, off            switch the lights on or off\n"
    "  brightness B       the master brightness, 0 to 1 (such as 0.4) or 0% to 100%\n"
    "  colour RRGGBB      a lamp: every light in this colour (such as ff8800)\n"
    "  capture            the screen's colours again\n"
    "  reload             make the daemon read its configuration again\n"
    "  identify PATTERN   show which LED is which for at most 2 minutes, above the clients:\n"
    "                     sides, walk, led OUTPUT N, light NAME, channels; off ends it\n"
    "options:\n"
    "  -w ADDRESS:PORT    the daemon's web view (default 127.0.0.1:19821)\n"
    "  --token-file FILE  send the token in FILE, for a daemon beyond loopback that has one\n"
    "  -h, --help         print this help and exit\n"
    "  --version          print the version and exit\n";

// Numbered from 256, above any character, so that these long options can't be mistaken for a
// letter such as 'h' in the switch.
enum { kTokenFileOption = 256, kVersionOption };

// getopt_long finds the end of the table by the entry of zeros, which must stay last.
const struct option kLongOptions[] = {{"token-file", required_argument, nullptr, kTokenFileOption},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, kVersionOption},
                                      {nullptr, 0, nullptr, 0}};

// Returns the exit status, so that main can report an error and end in one statement.
int Fail(const std::string& text) {
  std::cerr << "tiravanectl: " << text << "\n";
  return 1;
}

}  // namespace

// Checks everything on the command line before it opens a connection: options, address, command,
// then the token file. Errors go to standard error and results to standard output, so the output
// of a script's call holds no error text.
int main(int argc, char** argv) {
  std::string address = "127.0.0.1:19821", tokenfile;
  int option;
  // "+": the options come before the command, whose values are its own.
  while ((option = getopt_long(argc, argv, "+w:h", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'w':
        address = optarg;
        break;
      case kTokenFileOption:
        tokenfile = optarg;
        break;
      case 'h':
        std::cout << kUsage << kHelp;
        return 0;
      case kVersionOption:
        // The version is joined to the text by the preprocessor's neighbouring literals, so the
        // macro must be a string literal.
        std::cout << "tiravanectl " TIRAVANE_VERSION "\n";
        return 0;
      default:
        // getopt_long has already printed what was wrong with the option.
        std::cerr << kUsage;
        return 1;
    }
  }
  std::string host, error;
  int port = 0;
  // "*" stands for every address to listen on, which is no destination to connect to, so it is
  // refused here although it parses.
  if (!ParseListenAddress(address, host, port) || host == "*")
    return Fail("-w needs ADDRESS:PORT, the port 0 to 65535, not " + address);
  // optind is the first argument that is no option: for "-w HOST:PORT brightness 0.4" it is 3, and
  // words holds "brightness" and "0.4".
  const std::vector<std::string> words(argv + optind, argv + argc);
  SHttpRequest request;
  // Success also means that words isn't empty, which words[0] further down depends on.
  if (!CommandRequest(words, request, error)) {
    std::cerr << "tiravanectl: " << error << "\n" << kUsage;
    return 1;
  }
  if (!tokenfile.empty()) {
    std::string token;
    if (!ReadTokenFile(tokenfile, token, error)) return Fail(error);
    // Added after CommandRequest, which assigns the whole request and would discard a header put
    // in earlier.
    request.headers.push_back("Authorization: Bearer " + token);
  }
  SHttpReply reply;
  if (!HttpExchange(host, port, request, reply, error))
    return Fail(error + " (is tiravaned running, with its web view at " + address + "?)");
  std::string output;
  // A reply that arrived can still be a refusal, which ends with status 1 as well.
  if (!CommandResult(words[0], reply, output, error)) return Fail(error);
  std::cout << output << "\n";
  return 0;
}
