// The one reader of a JSON object from outside input (a request body, an MQTT command, the state
// file, the API's reply): the parse and the words for what is wrong, so that every parser of the
// daemon refuses bad JSON alike and none lets the library's exceptions out.
#ifndef TIRAVANED_JSONOBJECT_H
#define TIRAVANED_JSONOBJECT_H

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// text as one JSON object into object (ordered: its fields in the order written). On failure
// false with error "not JSON (at byte N)", "not JSON (a number beyond range)" or "a JSON object
// expected, such as EXAMPLE", where example is a small object of the caller's own form, such as
// {"power":"off"}.
bool ParseJsonObject(std::string_view text, const char* example, nlohmann::ordered_json& object,
                     std::string& error);

#endif
