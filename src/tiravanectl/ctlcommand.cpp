/*
 * Turns the words of a command into one HTTP request, and the reply to it into the text to print;
 * neither direction does any input or output itself. CommandRequest settles the name and the
 * number of words before it reads a value, then fills an SControlChange that becomes the body of a
 * POST to /api/control; status and reload return their requests earlier. identify branches off
 * first, because its number of words depends on the pattern. CommandResult takes the command's
 * name again, since the same status can call for another reader or another wording.
 */
#include "ctlcommand.h"

#include "control/controljson.h"
#include "identify/patternjson.h"
#include "identify/patternplayer.h"
#include "numbers.h"

namespace {

SHttpRequest Post(const std::string& path, const std::string& body) {
  return {"POST", path, {}, body};
}

// "0.4" or "40%".
bool ReadBrightness(std::string text, double& brightness) {
  // scale is both the upper limit and the divisor: "40%" is read as 40 within 0 to 100 and becomes
  // 0.4, while "0.4" is read within 0 to 1 and divided by 1.
  double scale = 1.0;
  if (!text.empty() && text.back() == '%') {
    text.pop_back();
    scale = 100.0;
  }
  if (ParseDecimal(text, 0.0, scale, brightness) != NumberResult::Ok) return false;
  brightness /= scale;
  return true;
}

// identify PATTERN [ARGUMENTS]: the pattern request, which the daemon checks against its config.
bool IdentifyRequest(const std::vector<std::string>& words, SHttpRequest& request,
                     std::string& error) {
  // A bare "identify" gives an empty pattern, which matches no name below and so gets the list of
  // patterns as its error.
  const std::string pattern = words.size() > 1 ? words[1] : "";
  SPatternRequest body;
  body.pattern = pattern;
  size_t arguments = 0;
  if (pattern == "led") {
    arguments = 2;
    int led = 0;
    // words[3] exists only with four words. Any other count passes through here and is reported by
    // the count check further down.
    if (words.size() == 4 && !ParseInt(words[3], 0, 65535, led)) {
      error = "identify led needs an LED number from 0, not " + words[3];
      return false;
    }
    if (words.size() == 4) {
      body.output = words[2];
      body.led = led;
    }
  } else if (pattern == "light") {
    arguments = 1;
    if (words.size() == 3) body.light = words[2];
  } else if (pattern != "sides" && pattern != "walk" && pattern != "channels" && pattern != "off") {
    error = "identify needs a pattern: sides, walk, led OUTPUT N, light NAME, channels or off";
    return false;
  }
  // The 2 stands for "identify" and the pattern: "identify led strip 5" has 2 + 2 = 4 words,
  // "identify walk" has 0 + 2.
  if (words.size() != arguments + 2) {
    error = "identify " + pattern +
            (pattern == "led"     ? " needs OUTPUT and N"
             : pattern == "light" ? " needs NAME"
                                  : " takes no value");
    return false;
  }
  request = Post("/api/pattern", PatternRequestJson(body));
  return true;
}

}  // namespace

bool CommandRequest(const std::vector<std::string>& words, SHttpRequest& request,
                    std::string& error) {
  if (words.empty()) {
    error = "a command is needed";
    return false;
  }
  const std::string& command = words[0];
  if (command == "identify") return IdentifyRequest(words, request, error);
  const size_t arguments = command == "brightness" || command == "colour" ? 1 : 0;
  if (command != "status" && command != "on" && command != "off" && command != "brightness" &&
      command != "colour" && command != "capture" && command != "reload") {
    error = "unknown command " + command;
    return false;
  }
  // From here on words[1] exists for brightness and colour, which read it unchecked below.
  if (words.size() != arguments + 1) {
    error = command + (arguments ? " needs one value" : " takes no value");
    return false;
  }
  SControlChange change;
  if (command == "status") {
    request = {"GET", "/api/control", {}, ""};
    return true;
  }
  if (command == "reload") {
    request = Post("/api/reload", "");
    return true;
  }
  // Only the fields that the command names are set in change; on and off share a line, the
  // comparison giving true or false.
  if (command == "on" || command == "off") change.on = command == "on";
  if (command == "capture") change.mode = ControlMode::Capture;
  if (command == "brightness") {
    double brightness = 0;
    if (!ReadBrightness(words[1], brightness)) {
      error = "brightness needs a number from 0 to 1 (or 0% to 100%), not " + words[1];
      return false;
    }
    change.brightness = brightness;
  }
  if (command == "colour") {
    SColour colour;
    if (!ParseColourText(words[1], colour)) {
      error = "colour needs RRGGBB in hexadecimal, such as ff8800, not " + words[1];
      return false;
    }
    change.mode = ControlMode::Colour;
    change.colour = colour;
  }
  request = Post("/api/control", ChangeJson(change));
  return true;
}

bool CommandResult(const std::string& command, const SHttpReply& reply, std::string& output,
                   std::string& error) {
  SControl control;
  std::string said;
  // Parsed before the status is looked at, because said also supplies the text of the errors
  // below.
  const bool parsed = ParseControlReply(reply.body, control, said);
  // A successful identify is answered in a form of its own; a refused one goes on to the errors
  // shared by all commands.
  if (command == "identify" && reply.status == 200) {
    std::string pattern;
    if (!ParsePatternReply(reply.body, pattern, error)) return false;
    output = pattern == "off" ? "no pattern runs"
                              : "pattern " + pattern + " runs, for at most " +
                                    std::to_string(CPatternPlayer::kLimitUs / 1000000) + " s";
    return true;
  }
  if (reply.status == 200 && parsed) {
    output = (command == "reload" ? "config reloaded; " : "") + ControlSummary(control);
    return true;
  }
  // A reply of status 200 that did not parse also arrives here, and takes the default case.
  switch (reply.status) {
    case 403:
      error = "not allowed to steer: " + said;
      break;
    case 404:
    case 405:
      error = "the daemon has no control API here (is this tiravaned's web view?)";
      break;
    default:
      error = (command == "reload" ? "reload: " : "") + said;
      break;
  }
  return false;
}
