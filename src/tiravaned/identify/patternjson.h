// A pattern request as the HTTP API takes it: {"pattern":"sides"}, {"pattern":"walk"},
// {"pattern":"led","output":"wall","led":5}, {"pattern":"light","light":"rig-3"},
// {"pattern":"channels"} or {"pattern":"off"}.
#ifndef TIRAVANED_IDENTIFY_PATTERNJSON_H
#define TIRAVANED_IDENTIFY_PATTERNJSON_H

#include <string>
#include <string_view>

#include "identify/pattern.h"

// Reads text into request; false with error when it is no JSON object or a field has the wrong
// type ("output: the name of an output"). Whether the names and numbers fit the config is
// ResolvePattern's to say.
bool ParsePatternRequest(std::string_view text, SPatternRequest& request, std::string& error);

// The request as ParsePatternRequest reads it, its absent fields left out.
std::string PatternRequestJson(const SPatternRequest& request);

// The API's answer to a request it took, {"ok":true,"pattern":"walk"}: the pattern's name into
// pattern and true; false with error set to the answer's own "error", or to what is wrong with it.
bool ParsePatternReply(std::string_view text, std::string& pattern, std::string& error);

#endif
