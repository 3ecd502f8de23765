// The daemon's configuration: the parsed form of a config file (docs/config.md) and the parser,
// a pure function of the text so that it can be tested and fuzzed on its own.
#ifndef TIRAVANED_CONFIG_CONFIG_H
#define TIRAVANED_CONFIG_CONFIG_H

#include <optional>
#include <string>
#include <vector>

#include "clients/allowlist.h"
#include "config/ini.h"
#include "config/layout.h"
#include "config/lights.h"
#include "config/mqttconfig.h"
#include "framepath/correction.h"
#include "framepath/idle.h"
#include "protocol.h"

struct SDaemonConfig {
  std::string listenhost = "127.0.0.1";  // "*" for every address
  int listenport = kDefaultPort;
  int listenline = 0;  // of the listen key, 0 when it is not given
  // The local socket beside the TCP port: "auto", "off" or an absolute path (LocalSocketPath).
  std::string socket = "auto";
  double silence = 5.0;  // seconds without rgb before a source hands over
  double fade = 1.0;     // seconds of the fade to black
  int clients = 64;
  CAllowList allow;     // who may connect
  CAllowList weballow;  // who may see the web view: allow unless web_allow is given
  bool web = true;      // the web view, on webhost:webport
  std::string webhost = "127.0.0.1";
  int webport = 19821;
  int webline = 0;        // of the web key, 0 when it is not given
  std::string statepath;  // where the control state is kept; "" for nowhere
  // Who may steer beyond loopback, through the web view's control API: nobody by default.
  CAllowList control = CAllowList::None();
  std::string tokenfile;  // control_token, "" when not given
  int tokenline = 0;
  std::string token;  // read from tokenfile by ReadControlToken; never logged
};

struct SOutputConfig {
  std::string name;
  int line = 0;  // of the section header
  ConfigValue type;
  int leds = 0;
  std::string order = "rgb";
  double gamma = 1.0;
  double rate = 0.0;  // frames per second, 0 for no limit
  SCorrection correction;
  double delay = 0.0;         // seconds every frame is held back
  std::optional<SIdle> idle;  // how the output ends; without it, as its type does by default
  ConfigSection keys;         // the type's own keys
};

// A [layout NAME] section: the strip it describes and where its LEDs are.
struct SLayoutConfig {
  std::string name;
  size_t output = 0;  // index into SConfig::outputs
  int first = 0;      // the output's LED index of the layout's first LED
  SLayout layout;
};

struct SConfig {
  SDaemonConfig daemon;
  SMqttConfig mqtt;  // off without an [mqtt] section
  std::vector<SOutputConfig> outputs;
  SharedLights lights = ShareLights({});
  std::vector<SLayoutConfig> layouts;  // in file order; their lights are among lights
};

// Parses a config file's text. On failure returns false with error set to "FILE:LINE: text"
// (or "FILE: text" for a fault of the whole file).
bool ParseConfig(const std::string& text, const std::string& filename, SConfig& config,
                 std::string& error);

// A token file (control_token, and tiravanectl's --token-file): the token is its first line,
// blanks at either end dropped. False with error naming the file, never the token, when it
// cannot be read or holds no token.
bool ReadTokenFile(const std::string& path, std::string& token, std::string& error);
// Reads the control_token file named in config, when one is; error as "FILE:LINE: ...".
bool ReadControlToken(SConfig& config, const std::string& filename, std::string& error);

// Reads a config file: false with error when it is not a regular file, is larger than 1 MiB or
// cannot be read.
bool ReadConfigFile(const std::string& path, std::string& text, std::string& error);

#endif
