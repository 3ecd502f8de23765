/*
 * Turns one line of the clients' text protocol into an SRequest. The line is cut into words, the
 * first picks the request type, and the others are checked for number and range. A bad line comes
 * back with error set and no rgb values, while its type still names the command; a blank line
 * gives a default SRequest without an error.
 */
#include "request.h"

#include <limits>

#include "numbers.h"

namespace {

constexpr int kVersion = 1;

// The words are views into line and hold only as long as its text does.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
    size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') at++;
    // Blanks at the end of the line leave an empty word here, which is skipped.
    if (at > begin) words.push_back(line.substr(begin, at - begin));
  }
  return words;
}

// A word from the client made safe to echo: printable ASCII, at most 32 characters.
std::string Printable(std::string_view word) {
  std::string text;
  // Works on bytes: a two-byte UTF-8 letter becomes two question marks.
  for (char c : word.substr(0, 32)) text += (c > ' ' && c <= '~') ? c : '?';
  if (word.size() > 32) text += "...";
  return text;
}

}  // namespace

SRequest ParseRequest(std::string_view line, size_t nrlights) {
  // Lets clients end their lines with CR LF.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> words = Words(line);
  SRequest request;
  if (words.empty()) return request;
  auto malformed = [&request](std::string text) {
    // An rgb line can fail halfway through its values; clearing them keeps a partly filled frame
    // from getting out.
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
    if (request.number != kVersion)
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
    if (args < 1 || !ParseInt(words[1], 0, 1, request.number))
      return malformed("usage: rgb <sync 0 or 1> <r> <g> <b> ...");
    // args is at least 1 here, so the subtraction cannot wrap. For two lights, "rgb 1" needs six
    // more values: args is 7 and 7 - 1 = 3 * 2. This check also keeps words[i + 2] below in range.
    if (args - 1 != 3 * nrlights)
      return malformed("rgb needs " + std::to_string(nrlights) + " triples, got " +
                       std::to_string(args - 1) + " values");
    request.rgb.resize(3 * nrlights);
    for (size_t i = 0; i < request.rgb.size(); i++) {
      int value = 0;
      if (!ParseInt(words[i + 2], 0, 255, value))
        return malformed("rgb values are whole numbers 0 to 255, got " + Printable(words[i + 2]));
      request.rgb[i] = static_cast<uint8_t>(value);
    }
  } else if (command == "ping") {
    request.type = RequestType::Ping;
    if (args != 0) return malformed("usage: ping");
  } else {
    request.type = RequestType::Unknown;
    return malformed("unknown request " + Printable(command));
  }
  return request;
}
