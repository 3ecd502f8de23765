// The daemon's side of a client's byte stream: the line buffer splitting arbitrary bytes, fed in
// arbitrary pieces, and the request parser on every line. The first three bytes pick the light
// count, the longest line and the piece size; the rest is the stream.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "clients/linebuffer.h"
#include "clients/request.h"
#include "fuzzcheck.h"

namespace {

// Error texts go back to the client after "error ": one printable line.
bool IsOneLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < ' ' || c > '~') return false;
  return true;
}

void CheckRequest(std::string_view line, size_t nrlights, SRequest& request) {
  ParseRequest(line, nrlights, request);
  FUZZ_CHECK(IsOneLine(request.error));
  if (request.type == RequestType::Unknown) FUZZ_CHECK(!request.error.empty());
  if (!request.error.empty()) {
    FUZZ_CHECK(request.rgb.empty());
    return;
  }
  switch (request.type) {
    case RequestType::Hello:
      FUZZ_CHECK(request.number == 1);
      break;
    case RequestType::Priority:
      FUZZ_CHECK(request.number >= 0 && request.number <= 255);
      break;
    case RequestType::Rgb:
      FUZZ_CHECK(request.number == 0 || request.number == 1);
      FUZZ_CHECK(request.rgb.size() == 3 * nrlights);
      break;
    default:
      FUZZ_CHECK(request.rgb.empty());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t nrlights = data[0] % 8;
  const size_t maxline = 1 + data[1];
  const size_t piece = 1 + data[2] % 32;
  const std::string stream(reinterpret_cast<const char*>(data) + 3, size - 3);

  CLineBuffer buffer(maxline);
  std::string lines;  // what came out, each line with its "\n" again
  bool toolong = false;
  SRequest request;  // one for all lines, as the daemon parses them
  for (size_t at = 0; at < stream.size() && !toolong; at += piece) {
    buffer.Append(stream.data() + at, std::min(piece, stream.size() - at));
    std::string_view line;
    for (;;) {
      const CLineBuffer::Result result = buffer.Next(line);
      if (result == CLineBuffer::Result::NoLine) break;
      if (result == CLineBuffer::Result::TooLong) {
        toolong = true;
        break;
      }
      FUZZ_CHECK(line.size() + 1 <= maxline);
      FUZZ_CHECK(line.find('\n') == std::string::npos);
      lines.append(line).append("\n");
      CheckRequest(line, nrlights, request);
    }
  }
  // The lines are the stream's own, in order, up to a line too long or an unfinished one.
  FUZZ_CHECK(stream.compare(0, lines.size(), lines) == 0);
  const std::string rest = stream.substr(lines.size());
  const size_t newline = rest.find('\n');
  if (toolong) {
    FUZZ_CHECK(newline == std::string::npos ? rest.size() >= maxline : newline + 1 > maxline);
  } else {
    FUZZ_CHECK(newline == std::string::npos && rest.size() < maxline);
  }
  return 0;
}
