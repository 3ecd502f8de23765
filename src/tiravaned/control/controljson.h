// The control state as JSON, both ways, in one place: the HTTP API's form
// {"power":"on","brightness":1,"mode":"capture","colour":"#ffffff"}, a change in the same form
// with any of its fields, and the state file, which is the same object with a version.
#ifndef TIRAVANED_CONTROL_CONTROLJSON_H
#define TIRAVANED_CONTROL_CONTROLJSON_H

#include <string>
#include <string_view>

#include "control/control.h"

// The state file's format; a file of another version is not read.
constexpr int kControlFileVersion = 1;

std::string ControlJson(const SControl& control);
// The fields that change sets, in the same form.
std::string ChangeJson(const SControlChange& change);

// A JSON object with any of power ("on"/"off"), brightness (0 to 1), mode ("capture"/"colour")
// and colour ("#rrggbb" or [r, g, b]). On failure false with error naming the field and what it
// allows ("brightness: a number from 0 to 1"); change is then left as it was.
bool ParseControlChange(std::string_view text, SControlChange& change, std::string& error);

// The state file: ControlJson's object with "version" first, and a line feed.
std::string ControlFileText(const SControl& control);
// Every field must be there and the version kControlFileVersion; control is written only on
// success.
bool ParseControlFile(std::string_view text, SControl& control, std::string& error);

// {"ok":false,"error":TEXT}: what the API answers to a request it refuses.
std::string ControlErrorJson(const std::string& text);

// A reply of the API as its client reads it: the state's four fields into control (other fields
// are left alone) and true; false with error set to the reply's own "error" when it has one,
// else to what is wrong with it.
bool ParseControlReply(std::string_view text, SControl& control, std::string& error);

#endif
