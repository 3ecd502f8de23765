/*
 * Checks the daemon's reply lines strictly and takes the values out of them. The parsers split a
 * line into words, then demand an exact word count, the expected keyword and values in range;
 * DaemonError looks only at the first word, so that any error text passes. The words are views
 * into the line, not copies, so they must not outlive it.
 */
#include "replies.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// Words separated by one or more blanks.
std::vector<std::string_view> Words(const std::string& line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.data() + start, i - start);
  }
  return words;
}

// The whole word must be the number: "12x" fails, yet *out already holds 12 by then, so callers
// must not use it after false.
bool ToInt(std::string_view word, int* out) {
  const auto res = std::from_chars(word.data(), word.data() + word.size(), *out);
  return res.ec == std::errc() && res.ptr == word.data() + word.size();
}

bool ToFraction(std::string_view word, double* out) {
  const auto res = std::from_chars(word.data(), word.data() + word.size(), *out);
  return res.ec == std::errc() && res.ptr == word.data() + word.size() && std::isfinite(*out) &&
         *out >= 0 && *out <= 1;
}

}  // namespace

bool DaemonError(const std::string& line, std::string* text) {
  const std::vector<std::string_view> words = Words(line);
  if (words.empty() || words[0] != "error") return false;
  // Takes the text from the second word to the end of the line, inner blanks included; a bare
  // "error" gives an empty text.
  const size_t start = words.size() > 1 ? words[1].data() - line.data() : line.size();
  text->assign(line, start, std::string::npos);
  return true;
}

bool ParseHello(const std::string& line) {
  const std::vector<std::string_view> words = Words(line);
  int version = 0;
  return words.size() == 3 && words[0] == "hello" && words[1] == "tiravaned" &&
         ToInt(words[2], &version) && version == kProtocolVersion;
}

bool ParseLightCount(const std::string& line, int* count) {
  const std::vector<std::string_view> words = Words(line);
  return words.size() == 2 && words[0] == "lights" && ToInt(words[1], count) && *count >= 0 &&
         *count <= kMaxLights;
}

bool ParseLight(const std::string& line, Light* light) {
  const std::vector<std::string_view> words = Words(line);
  // Filled locally so that a bad line leaves *light as it was; equal start and end are refused
  // too, so no light has an empty region.
  Light l;
  if (words.size() != 6 || words[0] != "light" || !ToFraction(words[2], &l.hstart) ||
      !ToFraction(words[3], &l.hend) || !ToFraction(words[4], &l.vstart) ||
      !ToFraction(words[5], &l.vend) || l.hstart >= l.hend || l.vstart >= l.vend) {
    return false;
  }
  l.name = std::string(words[1]);
  *light = std::move(l);
  return true;
}

bool ParseOk(const std::string& line) {
  const std::vector<std::string_view> words = Words(line);
  return words.size() == 1 && words[0] == "ok";
}

bool ParsePing(const std::string& line, int* used) {
  const std::vector<std::string_view> words = Words(line);
  return words.size() == 2 && words[0] == "ok" && ToInt(words[1], used) &&
         (*used == 0 || *used == 1);
}
