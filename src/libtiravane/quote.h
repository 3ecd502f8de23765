// Quoting of foreign text (user options, daemon replies) for error messages.
#ifndef LIBTIRAVANE_QUOTE_H
#define LIBTIRAVANE_QUOTE_H

#include <cstddef>
#include <string>

// The text in double quotes, control and non-ASCII bytes shown as \xNN, cut after maxlength
// bytes with "...".
std::string Quoted(const std::string& text, size_t maxlength = 120);

#endif
