// Parsing of the daemon's reply lines (protocol version 1). Each parser takes one line without
// its newline and returns false when the line is not the reply it expects; a daemon error reply
// ("error <text>") is recognised by DaemonError.
#ifndef LIBTIRAVANE_REPLIES_H
#define LIBTIRAVANE_REPLIES_H

#include <string>

#include "light.h"

constexpr int kProtocolVersion = 1;
// The most lights a daemon may report; more is taken for a broken reply.
constexpr int kMaxLights = 65536;

// True for "error <text>", with the text in *text.
bool DaemonError(const std::string& line, std::string* text);
// "hello tiravaned <version>" with the version equal to ours.
bool ParseHello(const std::string& line);
// "lights <n>", 0 <= n <= kMaxLights.
bool ParseLightCount(const std::string& line, int* count);
// "light <name> <hstart> <hend> <vstart> <vend>", fractions 0 to 1, each start below its end.
bool ParseLight(const std::string& line, Light* light);
// "ok".
bool ParseOk(const std::string& line);
// "ok <used>", used 0 or 1.
bool ParsePing(const std::string& line, int* used);

#endif
