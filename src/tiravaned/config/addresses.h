// The addresses in a config: listen and web as ADDRESS:PORT (or web off), where the local socket
// goes, and the look-ups that
// report a host name that does not resolve with its line before the daemon starts.
#ifndef TIRAVANED_CONFIG_ADDRESSES_H
#define TIRAVANED_CONFIG_ADDRESSES_H

#include <string>
#include <vector>

#include "config/config.h"

// Looks up the configured listen host, so that a name that does not resolve is reported with
// its line before the daemon starts; "*" and addresses need no lookup.
bool CheckListenHost(const SConfig& config, const std::string& filename, std::string& error);
// The same for the web view's host, when the view is on.
bool CheckWebHost(const SConfig& config, const std::string& filename, std::string& error);

// "ADDRESS:PORT", the IPv6 address in brackets; host "*" for every address.
bool ParseListenAddress(const std::string& text, std::string& host, int& port);

// False for loopback addresses (127.0.0.0/8, ::1) and for names that resolve to loopback alone:
// a web view on any other host is open to that network.
bool IsBeyondLoopback(const std::string& host);

// Where the local socket of a daemon listening on listenhost:port goes, for the socket key
// (setting): "off" nowhere, an absolute path there, "auto" tiravaned-PORT.sock in the runtime
// directory, xdgruntimedir (XDG_RUNTIME_DIR) or else runtimedirectory (systemd's
// RUNTIME_DIRECTORY, its first folder), when listenhost is loopback or "*" (a client asking for
// 127.0.0.1:PORT reaches this daemon anyway). "" for nowhere. The environment's values may be
// null; a value that is not an absolute path counts as unset.
std::string LocalSocketPath(const std::string& setting, const std::string& listenhost, int port,
                            const char* xdgruntimedir, const char* runtimedirectory);

// For --check: one warning per output whose host key names a host that does not resolve now
// ("FILE:LINE: output NAME: cannot resolve host HOST: why"). The outputs themselves keep trying,
// so this is no error: the name may resolve once the device is on.
std::vector<std::string> OutputHostWarnings(const SConfig& config, const std::string& filename);
// The same for the MQTT broker's host, when there is an [mqtt] section ("FILE:LINE: cannot
// resolve broker host HOST: why"), or "": the client looks it up again at every attempt.
std::string MqttHostWarning(const SConfig& config, const std::string& filename);

// For the web view: "ADDRESS:PORT" as for listen, or "off".
bool ParseWebAddress(const std::string& text, SDaemonConfig& daemon);

#endif
