// Small text helpers of the flag scan.
#ifndef TIRAVANE_TEXTUTILS_H
#define TIRAVANE_TEXTUTILS_H

#include <string>

// Takes the first whitespace-separated word of text into word; text keeps what follows it,
// untrimmed, or becomes empty when no further word follows.
bool PopWord(std::string& text, std::string& word);
// Reads on/off words and numbers; result is written only on success.
bool ParseBool(const std::string& text, bool& result);
// The "%i" conversion (decimal, 0x hexadecimal or 0 octal, trailing text ignored), refusing
// numbers that do not fit an int instead of letting them wrap; result is written only on success.
bool ScanInt(const std::string& text, int& result);
// The one-character text, or the empty text for whitespace.
std::string ToString(char character);

#endif
