// The daemon's reply lines: the daemon writes them with the Format functions, the library reads
// them with the Parse functions. Each parser takes one line without its newline and returns
// false when the line is not the reply it expects; an error reply ("error <text>") is recognised
// by DaemonError.
#ifndef PROTOCOL_REPLIES_H
#define PROTOCOL_REPLIES_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "light.h"

// "hello tiravaned <version>\n" with our version.
std::string FormatHello();
// "lights <count>\n", then one "light <name> <hstart> <hend> <vstart> <vend>\n" per light, the
// fractions in the shortest text that reads back exactly; light(i) gives light i, so that the
// lights can be held in whatever the caller keeps them in.
std::string FormatLights(size_t count, const std::function<const Light&(size_t)>& light);
// "ok\n".
std::string FormatOk();
// "ok <used>\n".
std::string FormatPing(bool used);
// "error <text>\n".
std::string FormatError(const std::string& text);
// A word from the other side made safe to echo in an error reply: printable ASCII, at most 32
// characters.
std::string Printable(std::string_view word);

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
