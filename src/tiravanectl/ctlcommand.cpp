#include "ctlcommand.h"

#include "control/controljson.h"
#include "numbers.h"

namespace {

SHttpRequest Post(const std::string& path, const std::string& body) {
  return {"POST", path, {}, body};
}

// "0.4" or "40%".
bool ReadBrightness(std::string text, double& brightness) {
  double scale = 1.0;
  if (!text.empty() && text.back() == '%') {
    text.pop_back();
    scale = 100.0;
  }
  if (ParseDecimal(text, 0.0, scale, brightness) != NumberResult::Ok) return false;
  brightness /= scale;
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
  const size_t arguments = command == "brightness" || command == "colour" ? 1 : 0;
  if (command != "status" && command != "on" && command != "off" && command != "brightness" &&
      command != "colour" && command != "capture" && command != "reload") {
    error = "unknown command " + command;
    return false;
  }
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
  const bool parsed = ParseControlReply(reply.body, control, said);
  if (reply.status == 200 && parsed) {
    output = (command == "reload" ? "config reloaded; " : "") + ControlSummary(control);
    return true;
  }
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
