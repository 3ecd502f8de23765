// The INI form that config files take: what a key's value is, the keys of one section, and the
// reader that takes a file's text apart into its meaningful lines (section headers and
// "KEY = VALUE" lines; blank lines, comment lines starting with # or ; and comments from a # after
// a blank are left out). What the sections and keys mean is the config parser's business.
#ifndef TIRAVANED_CONFIG_INI_H
#define TIRAVANED_CONFIG_INI_H

#include <map>
#include <sstream>
#include <string>

// One "key = value" line of a section, with its line number for error texts.
struct ConfigValue {
  std::string value;
  int line = 0;
};
using ConfigSection = std::map<std::string, ConfigValue>;

// The text without the blanks at either end.
std::string TrimBlanks(const std::string& text);

class CIniReader {
 public:
  explicit CIniReader(const std::string& text) : m_in(text) {}

  // The next meaningful line, trimmed and without a trailing comment, with its number from 1 (a
  // trailing CR is dropped); false at the end of the text, or with error set at a line that
  // holds a control character other than a tab (a NUL would cut a value short unseen).
  bool Next(std::string& trimmed, int& line, std::string& error);

 private:
  std::istringstream m_in;
  int m_line = 0;
};

// A header line: "[WORDS]" gives WORDS; false when the closing bracket is missing.
bool IsIniHeader(const std::string& trimmed);
bool ReadIniHeader(const std::string& trimmed, std::string& inside);
// A key line: the trimmed key and value around the first "="; false when there is no "=".
bool ReadIniKey(const std::string& trimmed, std::string& key, std::string& value);

#endif
