// One protocol request line (docs/protocol.md) parsed into its parts: a pure function, so that
// it can be tested and fuzzed on its own. Session rules (hello first) are the client's.
#ifndef TIRAVANED_CLIENTS_REQUEST_H
#define TIRAVANED_CLIENTS_REQUEST_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The request a line's first word names; Empty for a blank line.
enum class RequestType { Empty, Unknown, Hello, Lights, Priority, Rgb, Ping };

struct SRequest {
  RequestType type = RequestType::Empty;
  int number = 0;            // the version of hello, the priority, or the sync flag of rgb
  std::vector<uint8_t> rgb;  // rgb: one triple per light
  std::string error;         // set when malformed: the reply's text after "error "
};

// line: without its "\n"; a "\r" before it is dropped here. nrlights: the triples rgb must hold.
// Fills request whole; its rgb buffer is kept for the next frame, so that a stream of frames
// parsed into the same request allocates nothing.
void ParseRequest(std::string_view line, size_t nrlights, SRequest& request);

#endif
