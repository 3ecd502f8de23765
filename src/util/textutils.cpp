/*
 * Splits text into words and reads switches and integers from it, leaning on stream extraction to
 * skip whitespace and on sscanf for number prefixes. ParseBool builds on PopWord and
 * ParseBoolWord.
 */
#include "textutils.h"

#include <climits>
#include <cstdio>
#include <sstream>

bool PopWord(std::string& text, std::string& word) {
  std::istringstream stream(text);
  std::string first;
  if (!(stream >> first)) {
    text.clear();
    return false;
  }
  word = first;

  // Only whitespace precedes the first word, so find hits that word itself: in " ab  cd" it ends
  // at 3 and "  cd" remains.
  const size_t end = text.find(word) + word.size();
  if (end >= text.size()) {
    text.clear();
    return true;
  }
  text.erase(0, end);

  // A remainder of blanks alone is cleared, so callers can loop until text is empty.
  std::istringstream rest(text);
  std::string next;
  if (!(rest >> next)) text.clear();
  return true;
}

bool ParseBoolWord(std::string_view word, bool& result) {
  if (word == "1" || word == "true" || word == "on" || word == "yes") {
    result = true;
    return true;
  }
  if (word == "0" || word == "false" || word == "off" || word == "no") {
    result = false;
    return true;
  }
  return false;
}

bool ParseBool(const std::string& text, bool& result) {
  std::string copy = text;
  std::string word;
  if (!PopWord(copy, word)) return false;
  if (ParseBoolWord(word, result)) return true;
  // Read wide so that a large number counts as non-zero rather than wrapping to zero.
  long long number;
  // Reached only when no fixed word matched: "0x10" gives 16 and so true, "00" gives false.
  if (sscanf(word.c_str(), "%lli", &number) != 1) return false;
  result = number != 0;
  return true;
}

bool ScanInt(const std::string& text, int& result) {
  // Beyond long long the conversion saturates, which stays outside the int range.
  long long number;
  if (sscanf(text.c_str(), "%lli", &number) != 1) return false;
  if (number < INT_MIN || number > INT_MAX) return false;
  result = static_cast<int>(number);
  return true;
}

std::string ToString(char character) {
  std::ostringstream out;
  out << character;
  // Extraction skips whitespace, so a blank leaves word empty.
  std::istringstream in(out.str());
  std::string word;
  in >> word;
  return word;
}

std::string HostPortText(const std::string& host, int port) {
  // A colon in host marks an IPv6 address: "::1" with port 80 gives "[::1]:80".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}
