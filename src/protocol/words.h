// The one rule by which protocol lines (and the daemon's config lines) fall into words: words
// are separated by one or more blanks, a blank being a space or a tab.
#ifndef PROTOCOL_WORDS_H
#define PROTOCOL_WORDS_H

#include <string_view>
#include <vector>

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of line, in order; they point into line.
std::vector<std::string_view> SplitWords(std::string_view line);

#endif
