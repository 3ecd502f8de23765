/*
 * Turns the daemon's replies into text and back. The Format functions end each line with a
 * newline, while the parsers split a line without one into words and check the word count before
 * they index a word. FormatLights passes its fractions through a table that lives for one call, so
 * repeated edges are formatted once.
 */
#include "replies.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "numbers.h"
#include "protocol.h"
#include "words.h"

namespace {

bool ToFraction(std::string_view word, double* out) {
  return ParseDecimal(word, 0.0, 1.0, *out, true) == NumberResult::Ok;
}

}  // namespace

std::string FormatHello() { return "hello tiravaned " + std::to_string(kProtocolVersion) + "\n"; }

namespace {

// Lights share their edges (a grid's columns and rows, a frame's slots), so a wall of tens of
// thousands of lights has only a few hundred distinct numbers: each is written once and then
// found again by its bits in a small table.
class CNumberTexts {
 public:
  void Append(double value, std::string& text) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // The shift by 54 keeps the top 10 bits of the 64-bit product, an index of 0 to 1023, so it
    // must change together with the table's 1024 entries.
    SEntry& entry = m_entries[(bits ^ bits >> 29) * 0x9e3779b97f4a7c15u >> 54];
    // A colliding value replaces the entry, which costs a new formatting but never gives wrong
    // text. The used flag matters for 0.0, whose bits are all zero like those of a fresh entry:
    // without it, empty text would be appended.
    if (!entry.used || entry.bits != bits) entry = {true, bits, FormatShortest(value)};
    text += entry.text;
  }

 private:
  struct SEntry {
    bool used = false;
    uint64_t bits = 0;
    std::string text;
  };
  std::vector<SEntry> m_entries = std::vector<SEntry>(1024);
};

}  // namespace

std::string FormatLights(size_t count, const std::function<const Light&(size_t)>& lightat) {
  std::string text = "lights " + std::to_string(count) + "\n";
  text.reserve(text.size() + 48 * count);
  CNumberTexts numbers;
  for (size_t i = 0; i < count; i++) {
    const Light& light = lightat(i);
    text.append("light ").append(light.name);
    for (double value : {light.hstart, light.hend, light.vstart, light.vend}) {
      text += ' ';
      numbers.Append(value, text);
    }
    text += '\n';
  }
  return text;
}

std::string FormatOk() { return "ok\n"; }

std::string FormatPing(bool used) { return used ? "ok 1\n" : "ok 0\n"; }

std::string FormatError(const std::string& text) { return "error " + text + "\n"; }

std::string Printable(std::string_view word) {
  std::string text;
  // Bytes above 0x7f become '?' whether char is signed or not: they are negative or greater than
  // '~'.
  for (char c : word.substr(0, 32)) text += (c > ' ' && c <= '~') ? c : '?';
  if (word.size() > 32) text += "...";
  return text;
}

bool DaemonError(const std::string& line, std::string* text) {
  const std::vector<std::string_view> words = SplitWords(line);
  if (words.empty() || words[0] != "error") return false;
  // The words point into line, so the difference is an offset and the text keeps its inner
  // spacing: "error a  b" gives "a  b", a bare "error" gives empty text.
  const size_t start = words.size() > 1 ? words[1].data() - line.data() : line.size();
  text->assign(line, start, std::string::npos);
  return true;
}

bool ParseHello(const std::string& line) {
  const std::vector<std::string_view> words = SplitWords(line);
  int version = 0;
  return words.size() == 3 && words[0] == "hello" && words[1] == "tiravaned" &&
         ParseInt(words[2], 0, std::numeric_limits<int>::max(), version) &&
         version == kProtocolVersion;
}

bool ParseLightCount(const std::string& line, int* count) {
  const std::vector<std::string_view> words = SplitWords(line);
  return words.size() == 2 && words[0] == "lights" && ParseInt(words[1], 0, kMaxLights, *count);
}

bool ParseLight(const std::string& line, Light* light) {
  const std::vector<std::string_view> words = SplitWords(line);
  // Filled locally, so that a refused line leaves *light untouched even when some of its fractions
  // were read.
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
  const std::vector<std::string_view> words = SplitWords(line);
  // The exact word count keeps this reply apart from a ping's: "ok 1" is refused here, a bare "ok"
  // by ParsePing.
  return words.size() == 1 && words[0] == "ok";
}

bool ParsePing(const std::string& line, int* used) {
  const std::vector<std::string_view> words = SplitWords(line);
  return words.size() == 2 && words[0] == "ok" && ParseInt(words[1], 0, 1, *used);
}
