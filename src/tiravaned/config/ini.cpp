/*
 * Splits a config file's text into trimmed lines without comments, and takes header and key lines
 * apart. Callers run Next until it returns false and then look at error, which Next leaves
 * untouched at the end of the text, so it has to be empty beforehand. IsIniHeader tells which of
 * the two line readers fits a line.
 */
#include "config/ini.h"

#include <cstdio>

#include "words.h"

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) begin++;
  while (end > begin && IsBlank(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

bool CIniReader::Next(std::string& trimmed, int& line, std::string& error) {
  std::string raw;
  while (std::getline(m_in, raw)) {
    m_line++;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    for (unsigned char c : raw) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) {
        char code[8];
        std::snprintf(code, sizeof(code), "0x%02x", c);
        error = std::string("control character ") + code + " in the line";
        line = m_line;
        return false;
      }
    }
    // A comment may also follow a value: from a # after a blank to the end of the line.
    for (size_t at = raw.find('#', 1); at != std::string::npos; at = raw.find('#', at + 1)) {
      // The search starts at index 1, so at - 1 is always valid: "a#b" keeps its #, "a #b" is cut.
      if (IsBlank(raw[at - 1])) {
        raw.erase(at);
        break;
      }
    }
    trimmed = TrimBlanks(raw);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
    line = m_line;
    return true;
  }
  return false;
}

bool IsIniHeader(const std::string& trimmed) { return !trimmed.empty() && trimmed[0] == '['; }

bool ReadIniHeader(const std::string& trimmed, std::string& inside) {
  if (trimmed.size() < 2 || trimmed.back() != ']') return false;
  inside = trimmed.substr(1, trimmed.size() - 2);
  return true;
}

bool ReadIniKey(const std::string& trimmed, std::string& key, std::string& value) {
  // Only the first = splits: "a=b=c" gives the value "b=c".
  const size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return false;
  key = TrimBlanks(trimmed.substr(0, equals));
  value = TrimBlanks(trimmed.substr(equals + 1));
  return true;
}
