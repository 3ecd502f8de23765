/*
 * Splits off the first word, then checks the arguments that command takes. The type is set before
 * the arguments are checked, so CSessions::Handle sees a malformed hello as a hello and sends its
 * usage text rather than "hello expected".
 */
#include "clients/request.h"

#include <limits>

#include "numbers.h"
#include "protocol.h"
#include "replies.h"
#include "rgbline.h"
#include "words.h"

void ParseRequest(std::string_view line, size_t nrlights, SRequest& request) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The request is reused between lines, so what the last one left is reset first.
  request.type = RequestType::Empty;
  request.number = 0;
  request.error.clear();
  // The command alone first: an rgb line, the long one, is read in one pass by ParseRgb.
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) at++;
  size_t end = at;
  while (end < line.size() && !IsBlank(line[end])) end++;
  const std::string_view command = line.substr(at, end - at);
  if (command == "rgb") {
    request.type = RequestType::Rgb;
    bool sync = false;
    // When ParseRgb fails, number stays at the 0 set above.
    if (ParseRgb(line.substr(end), nrlights, sync, request.rgb, request.error))
      request.number = sync ? 1 : 0;
    return;
  }
  // Drops the colours of an earlier frame; clear keeps the vector's capacity for the next one.
  request.rgb.clear();
  if (command.empty()) return;
  const std::vector<std::string_view> words = SplitWords(line.substr(end));
  const size_t args = words.size();
  auto malformed = [&request](std::string text) { request.error = std::move(text); };

  if (command == "hello") {
    request.type = RequestType::Hello;
    // The count is tested first, since words[0] does not exist when no argument came.
    if (args != 1 || !ParseInt(words[0], 0, std::numeric_limits<int>::max(), request.number))
      return malformed("usage: hello <version>");
    // The number was read correctly here, so the reply can name the version asked for.
    if (request.number != kProtocolVersion)
      return malformed("unsupported protocol version " + std::to_string(request.number));
  } else if (command == "lights") {
    request.type = RequestType::Lights;
    if (args != 0) return malformed("usage: lights");
  } else if (command == "priority") {
    request.type = RequestType::Priority;
    if (args != 1 || !ParseInt(words[0], 0, 255, request.number))
      return malformed("usage: priority <0 to 255>");
  } else if (command == "ping") {
    request.type = RequestType::Ping;
    if (args != 0) return malformed("usage: ping");
  } else {
    request.type = RequestType::Unknown;
    return malformed("unknown request " + Printable(command));
  }
}
