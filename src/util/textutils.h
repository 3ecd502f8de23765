// Small text helpers of the flag scan.
#ifndef TIRAVANE_TEXTUTILS_H
#define TIRAVANE_TEXTUTILS_H

#include <string>

// Takes the first whitespace-separated word of text into word; text keeps what follows it.
bool PopWord(std::string& text, std::string& word);
// Reads on/off words and numbers; result is written only on success.
bool ParseBool(const std::string& text, bool& result);
// The one-character text, or the empty text for whitespace.
std::string ToString(char character);

#endif
