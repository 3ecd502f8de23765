// What the library and the daemon must agree on, in one place (docs/protocol.md describes it):
// the version, the default port, the local socket's name and how long a line may be. The words of a
// line are split by SplitWords (words.h); the rgb line is made and read in rgbline.h, the replies
// in replies.h.
#ifndef PROTOCOL_PROTOCOL_H
#define PROTOCOL_PROTOCOL_H

#include <cstddef>
#include <string>

constexpr int kProtocolVersion = 1;
constexpr int kDefaultPort = 19820;
// Where the system daemon's local socket lies (systemd's RuntimeDirectory=tiravaned).
constexpr char kSystemSocketDir[] = "/run/tiravaned";
// The most lights a daemon may report; more is taken for a broken reply.
constexpr int kMaxLights = 65536;
// No line is refused for its length below this many bytes, its "\n" included.
constexpr size_t kMinLineLimit = 65536;

// The file name of the local (Unix stream) socket of the daemon whose TCP port is port, in its
// runtime directory: "tiravaned-PORT.sock".
std::string LocalSocketName(int port);

// Bytes of the longest rgb line we write for lights lights, its "\n" included: "rgb 1", then
// " 255" three times a light.
size_t RgbLineBytes(size_t lights);
// The longest line taken from the other side when there are lights lights: the longest rgb
// line, with room for a "\r" before its "\n", and never less than kMinLineLimit.
size_t LineLimit(size_t lights);

#endif
