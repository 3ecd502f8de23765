// Small text helpers: words, yes-or-no values and host texts, shared by the client, the library
// and the daemon.
#ifndef TIRAVANE_TEXTUTILS_H
#define TIRAVANE_TEXTUTILS_H

#include <string>
#include <string_view>

// Takes the first whitespace-separated word of text into word; text keeps what follows it,
// untrimmed, or becomes empty when no further word follows.
bool PopWord(std::string& text, std::string& word);
// The words of a yes or no: "1", "true", "on", "yes" and "0", "false", "off", "no", exactly as
// written (lower case); result is written only for one of them.
bool ParseBoolWord(std::string_view word, bool& result);
// The first word of text as ParseBoolWord reads it, or else as a number, non-zero for true;
// result is written only on success.
bool ParseBool(const std::string& text, bool& result);
// The "%i" conversion (decimal, 0x hexadecimal or 0 octal, trailing text ignored), refusing
// numbers that do not fit an int instead of letting them wrap; result is written only on success.
bool ScanInt(const std::string& text, int& result);
// The one-character text, or the empty text for whitespace.
std::string ToString(char character);
// "HOST:PORT", an IPv6 address in brackets.
std::string HostPortText(const std::string& host, int port);

#endif
