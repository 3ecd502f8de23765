#include "clients/request.h"

#include <limits>

#include "numbers.h"
#include "protocol.h"
#include "replies.h"
#include "rgbline.h"
#include "words.h"

SRequest ParseRequest(std::string_view line, size_t nrlights) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> words = SplitWords(line);
  SRequest request;
  if (words.empty()) return request;
  auto malformed = [&request](std::string text) {
    request.rgb.clear();
    request.error = std::move(text);
    return request;
  };
  std::string_view command = words[0];
  size_t args = words.size() - 1;

  if (command == "hello") {
    request.type = RequestType::Hello;
    if (args != 1 || !ParseInt(words[1], 0, std::numeric_limits<int>::max(), request.number))
      return malformed("usage: hello <version>");
    if (request.number != kProtocolVersion)
      return malformed("unsupported protocol version " + std::to_string(request.number));
  } else if (command == "lights") {
    request.type = RequestType::Lights;
    if (args != 0) return malformed("usage: lights");
  } else if (command == "priority") {
    request.type = RequestType::Priority;
    if (args != 1 || !ParseInt(words[1], 0, 255, request.number))
      return malformed("usage: priority <0 to 255>");
  } else if (command == "rgb") {
    request.type = RequestType::Rgb;
    bool sync = false;
    if (!ParseRgb(words, nrlights, sync, request.rgb, request.error)) return request;
    request.number = sync ? 1 : 0;
  } else if (command == "ping") {
    request.type = RequestType::Ping;
    if (args != 0) return malformed("usage: ping");
  } else {
    request.type = RequestType::Unknown;
    return malformed("unknown request " + Printable(command));
  }
  return request;
}
