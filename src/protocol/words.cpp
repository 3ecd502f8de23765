/*
 * Cuts a line into views of its words in one pass; leading, trailing and repeated blanks yield no
 * empty word.
 */
#include "words.h"

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) at++;
    const size_t begin = at;
    while (at < line.size() && !IsBlank(line[at])) at++;
    if (at > begin) words.push_back(line.substr(begin, at - begin));
  }
  return words;
}
