/*
 * Turns configuration text into an SConfig, stopping at the first error with a message that names
 * the file and mostly the line. Parse collects the raw keys of one section at a time; the next
 * header or the end of the text makes Finish convert them into the daemon settings, an output or a
 * light. Check then ties the lights to their outputs, which needs all sections read. The address
 * parsers at the end serve the daemon section, and DefaultConfigText writes a small configuration
 * in the same format.
 */
#include "config.h"

#include <map>
#include <sstream>

#include "numbers.h"
#include "words.h"

namespace {

// Text of blanks alone gives an empty string: begin stops at end, and the second loop has nothing
// left to do.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) begin++;
  while (end > begin && IsBlank(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// Names are printable ASCII without blanks or brackets: they go into protocol lines.
bool IsName(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (c <= ' ' || c > '~' || c == '[' || c == ']') return false;
  return true;
}

// Takes exactly two numbers, the first truly smaller: "0 0.15" passes, "0.5 0.5" does not. The
// results may be partly written when it returns false.
bool ParseRange(const std::string& text, double& start, double& end) {
  std::vector<std::string_view> words = SplitWords(text);
  return words.size() == 2 && ParseDecimal(words[0], 0.0, 1.0, start) == NumberResult::Ok &&
         ParseDecimal(words[1], 0.0, 1.0, end) == NumberResult::Ok && start < end;
}

// A single index stands for a range of one: "7" gives 7 and 7, "3 - 9" gives 3 and 9, and "9-3" is
// refused. The top index 65535 fits the largest output, which has 65536 LEDs.
bool ParseLeds(const std::string& text, int& first, int& last) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParseInt(text, 0, 65535, first)) return false;
    last = first;
    return true;
  }
  return ParseInt(Trim(text.substr(0, dash)), 0, 65535, first) &&
         ParseInt(Trim(text.substr(dash + 1)), 0, 65535, last) && first <= last;
}

// The error text in FinishOutput lists these by hand, so both must change together.
const char* const kOrders[] = {"rgb", "rbg", "grb", "gbr", "brg", "bgr"};

// None holds until the first header: Finish then has nothing to convert, and a key is an error.
enum class SectionKind { None, Daemon, Output, Light };

// The section being read, its keys still raw text. line is that of the header, used for errors
// that belong to no single key, such as a missing one.
struct SSection {
  SectionKind kind = SectionKind::None;
  std::string name;
  int line = 0;
  ConfigSection keys;
};

// Good for one Parse only, as the section and the per-light lists are not reset. It keeps
// references to the file name, the result and the error text, so these must outlive it.
class CParser {
 public:
  CParser(const std::string& filename, SConfig& config, std::string& error)
      : m_filename(filename), m_config(config), m_error(error) {}

  bool Parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    bool seendaemon = false;
    while (std::getline(in, raw)) {
      line++;
      // getline cuts at the line feed only, so a line ending in CR LF still carries its CR here.
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      std::string trimmed = Trim(raw);
      // Only a first character makes a comment; a # or ; further on stays part of the value.
      if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
      if (trimmed[0] == '[') {
        // The section before must be converted while m_section still holds it; its errors
        // therefore come before those of the new header.
        if (!Finish()) return false;
        // This also stops a lone "[", so the substr below has both brackets to cut off.
        if (trimmed.back() != ']') return Fail(line, "expected [SECTION] or [SECTION NAME]");
        const std::string inside = trimmed.substr(1, trimmed.size() - 2);
        std::vector<std::string_view> words = SplitWords(inside);
        m_section = SSection();
        m_section.line = line;
        if (words.size() == 1 && words[0] == "daemon") {
          if (seendaemon) return Fail(line, "second [daemon] section");
          seendaemon = true;
          m_section.kind = SectionKind::Daemon;
        } else if (words.size() == 2 && (words[0] == "output" || words[0] == "light")) {
          if (!IsName(words[1]))
            return Fail(line, "a name has 1 to 64 printable characters, no blanks or brackets");
          m_section.kind = words[0] == "output" ? SectionKind::Output : SectionKind::Light;
          m_section.name = std::string(words[1]);
        } else {
          return Fail(line, "unknown section " + trimmed +
                                ": expected [daemon], [output NAME] or [light NAME]");
        }
        continue;
      }
      // The first equals sign splits the line, so a value may contain more of them: "a = b=c"
      // gives key a and value b=c.
      size_t equals = trimmed.find('=');
      if (equals == std::string::npos) return Fail(line, "expected KEY = VALUE");
      std::string key = Trim(trimmed.substr(0, equals));
      std::string value = Trim(trimmed.substr(equals + 1));
      if (m_section.kind == SectionKind::None)
        return Fail(line, "key " + key + " before any section");
      if (key.empty()) return Fail(line, "expected KEY = VALUE");
      // emplace keeps the value already there and reports false for a repeated key.
      if (!m_section.keys.emplace(key, ConfigValue{value, line}).second)
        return Fail(line, "key " + key + " given twice");
    }
    // No header follows the last section, so it is converted here, before Check looks at the
    // whole.
    if (!Finish()) return false;
    return Check();
  }

 private:
  bool Fail(int line, const std::string& text) {
    m_error = m_filename + ":" + std::to_string(line) + ": " + text;
    return false;
  }

  bool FailFile(const std::string& text) {
    m_error = m_filename + ": " + text;
    return false;
  }

  // Takes a key out of the section: false when it is missing.
  bool Take(const char* key, ConfigValue& value) {
    auto it = m_section.keys.find(key);
    if (it == m_section.keys.end()) return false;
    value = it->second;
    // What is taken is erased, so the keys left at the end are those the section did not ask for.
    m_section.keys.erase(it);
    return true;
  }

  // A missing key has no line of its own, so the error points to the section's header.
  bool Require(const char* key, ConfigValue& value) {
    if (Take(key, value)) return true;
    return Fail(m_section.line, "[" + SectionTitle() + "] needs " + key);
  }

  std::string SectionTitle() const {
    switch (m_section.kind) {
      case SectionKind::Daemon:
        return "daemon";
      case SectionKind::Output:
        return "output " + m_section.name;
      case SectionKind::Light:
        return "light " + m_section.name;
      case SectionKind::None:
        break;
    }
    return "";
  }

  // Called after the section has taken all the keys it knows. Anything left is an error, and only
  // one such key is named.
  bool NoMoreKeys() {
    if (m_section.keys.empty()) return true;
    auto first = m_section.keys.begin();
    return Fail(first->second.line, "unknown key " + first->first + " in [" + SectionTitle() + "]");
  }

  bool Finish() {
    switch (m_section.kind) {
      case SectionKind::None:
        return true;
      case SectionKind::Daemon:
        return FinishDaemon();
      case SectionKind::Output:
        return FinishOutput();
      case SectionKind::Light:
        return FinishLight();
    }
    return true;
  }

  // Every key is optional, and a missing one leaves the default from SDaemonConfig. The values go
  // straight into m_config, so a later error leaves the earlier ones set.
  bool FinishDaemon() {
    SDaemonConfig& daemon = m_config.daemon;
    ConfigValue v;
    if (Take("listen", v) && !ParseListenAddress(v.value, daemon.listenhost, daemon.listenport))
      return Fail(v.line, "listen must be ADDRESS:PORT, the port 0 to 65535");
    // The range given to ParseDecimal includes 0, so the second test is needed to refuse it.
    if (Take("silence", v) &&
        (ParseDecimal(v.value, 0.0, 3600.0, daemon.silence) != NumberResult::Ok ||
         daemon.silence <= 0.0))
      return Fail(v.line, "silence must be seconds above 0, at most 3600");
    if (Take("fade", v) && ParseDecimal(v.value, 0.0, 3600.0, daemon.fade) != NumberResult::Ok)
      return Fail(v.line, "fade must be seconds 0 to 3600");
    if (Take("clients", v) && !ParseInt(v.value, 1, 1024, daemon.clients))
      return Fail(v.line, "clients must be a whole number 1 to 1024");
    // Parse words its own reason here, and Fail puts the file and line before it.
    std::string error;
    if (Take("allow", v) && !daemon.allow.Parse(v.value, error)) return Fail(v.line, error);
    if (Take("web", v) && !ParseWebAddress(v.value, daemon))
      return Fail(v.line, "web must be ADDRESS:PORT, the port 0 to 65535, or off");
    return NoMoreKeys();
  }

  bool FinishOutput() {
    SOutputConfig output;
    output.name = m_section.name;
    output.line = m_section.line;
    // Only outputs are compared, so a light may have the same name as an output.
    for (const SOutputConfig& other : m_config.outputs)
      if (other.name == output.name)
        return Fail(output.line, "output " + output.name + " given twice");
    ConfigValue v;
    if (!Require("type", output.type)) return false;
    if (!Require("leds", v)) return false;
    if (!ParseInt(v.value, 1, 65536, output.leds))
      return Fail(v.line, "leds must be a whole number 1 to 65536");
    if (Take("order", v)) {
      bool known = false;
      for (const char* order : kOrders) known = known || v.value == order;
      if (!known) return Fail(v.line, "order must be one of rgb rbg grb gbr brg bgr");
      output.order = v.value;
    }
    if (Take("gamma", v)) {
      if (ParseDecimal(v.value, 0.1, 10.0, output.gamma) != NumberResult::Ok)
        return Fail(v.line, "gamma must be a number 0.1 to 10");
      // Tells a gamma that was given from the default value.
      output.hasgamma = true;
    }
    if (Take("rate", v) && ParseDecimal(v.value, 0.0, 10000.0, output.rate) != NumberResult::Ok)
      return Fail(v.line, "rate must be frames per second 0 to 10000, 0 for no limit");
    // No NoMoreKeys here: the keys not taken above travel with the output, still as text with
    // their lines, since which ones are valid is not decided in this parser.
    output.keys = std::move(m_section.keys);
    m_config.outputs.push_back(std::move(output));
    return true;
  }

  bool FinishLight() {
    SLightConfig light;
    light.name = m_section.name;
    light.line = m_section.line;
    for (const SLightConfig& other : m_config.lights)
      if (other.name == light.name) return Fail(light.line, "light " + light.name + " given twice");
    ConfigValue output, leds, hscan, vscan;
    if (!Require("output", output) || !Require("leds", leds) || !Require("hscan", hscan) ||
        !Require("vscan", vscan))
      return false;
    if (!ParseLeds(leds.value, light.first, light.last))
      return Fail(leds.line, "leds must be an LED index or FIRST-LAST, from 0");
    if (!ParseRange(hscan.value, light.hstart, light.hend))
      return Fail(hscan.line, "hscan must be START END, fractions 0 to 1, START below END");
    if (!ParseRange(vscan.value, light.vstart, light.vend))
      return Fail(vscan.line, "vscan must be START END, fractions 0 to 1, START below END");
    if (!NoMoreKeys()) return false;
    // Added together and only after every check, so that entry i of both lists belongs to light i;
    // Check relies on this.
    m_lightoutputs.push_back(output);
    m_lightleds.push_back(leds.line);
    m_config.lights.push_back(light);
    return true;
  }

  // What needs the whole file: outputs may come after the lights that use them.
  bool Check() {
    if (m_config.outputs.empty()) return FailFile("no [output NAME] section");
    if (m_config.lights.empty()) return FailFile("no [light NAME] section");
    for (size_t i = 0; i < m_config.lights.size(); i++) {
      SLightConfig& light = m_config.lights[i];
      const ConfigValue& output = m_lightoutputs[i];
      size_t index = 0;
      // Stops at the first match, or at the size when there is none. Names are unique by now, so
      // the match is the only one.
      while (index < m_config.outputs.size() && m_config.outputs[index].name != output.value)
        index++;
      if (index == m_config.outputs.size())
        return Fail(output.line, "no output named " + output.value);
      light.output = index;
      int count = m_config.outputs[index].leds;
      // Indexes start at 0, so an output with 16 LEDs takes 15 as the last. ParseLeds made sure
      // first is not above last, so first needs no test.
      if (light.last >= count)
        return Fail(m_lightleds[i], "LED " + std::to_string(light.last) + " is outside output " +
                                        output.value + " with " + std::to_string(count) + " LEDs");
    }
    return true;
  }

  const std::string& m_filename;
  SConfig& m_config;
  std::string& m_error;
  SSection m_section;
  // Per light: its output key and the line of its leds key, resolved once all outputs are known.
  std::vector<ConfigValue> m_lightoutputs;
  std::vector<int> m_lightleds;
};

// Four significant digits without trailing zeros: 0.15 + 0.7 / 3 becomes 0.3833 and 0.2 stays 0.2.
std::string Fraction(double value) {
  std::ostringstream text;
  text.precision(4);
  text << value;
  return text.str();
}

}  // namespace

// text is the content itself; filename only goes into the messages. config is cleared first and
// may be half filled when this returns false, so use it only on true.
bool ParseConfig(const std::string& text, const std::string& filename, SConfig& config,
                 std::string& error) {
  config = SConfig();
  return CParser(filename, config, error).Parse(text);
}

// True means the text was valid, not that web is on: "off" gives true with web false. A bad
// address gives false and leaves web off.
bool ParseWebAddress(const std::string& text, SDaemonConfig& daemon) {
  if (text == "off") {
    daemon.web = false;
    return true;
  }
  daemon.web = ParseListenAddress(text, daemon.webhost, daemon.webport);
  return daemon.web;
}

// The last colon parts host and port: "[::1]:80" gives ::1 and 80. host is written only once
// everything has passed.
bool ParseListenAddress(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string address = text.substr(0, colon);
  if (address.front() == '[') {
    // Fewer than three characters would mean nothing between the brackets.
    if (address.size() < 3 || address.back() != ']') return false;
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string::npos) {
    // An IPv6 address without brackets is refused, because its last group could not be told from a
    // port.
    return false;
  }
  for (char c : address)
    if (c <= ' ' || c > '~') return false;
  if (!ParseInt(text.substr(colon + 1), 0, 65535, port)) return false;
  host = address;
  return true;
}

// Describes 16 areas around the picture's edge, running clockwise from the top left: five along
// the top, three down the right, five back along the bottom and three up the left.
std::string DefaultConfigText() {
  struct SRegion {
    std::string name;
    double hstart, hend, vstart, vend;
  };
  std::vector<SRegion> regions;
  // The top and bottom strips take 0.15 each, and the 0.7 between them is shared by three areas on
  // each side.
  const double side = 0.7 / 3;
  for (int i = 0; i < 5; i++)
    regions.push_back({"top" + std::to_string(i + 1), i / 5.0, (i + 1) / 5.0, 0.0, 0.15});
  for (int i = 0; i < 3; i++)
    regions.push_back(
        {"right" + std::to_string(i + 1), 0.9, 1.0, 0.15 + i * side, 0.15 + (i + 1) * side});
  // Counts down to run from right to left: bottom1 covers 0.8 to 1, bottom5 covers 0 to 0.2.
  for (int i = 0; i < 5; i++)
    regions.push_back({"bottom" + std::to_string(i + 1), (4 - i) / 5.0, (5 - i) / 5.0, 0.85, 1.0});
  for (int i = 0; i < 3; i++)
    regions.push_back(
        {"left" + std::to_string(i + 1), 0.0, 0.1, 0.85 - (i + 1) * side, 0.85 - i * side});

  std::ostringstream text;
  text << "[daemon]\nlisten = 127.0.0.1:" << kDefaultPort
       << "\n\n[output term]\ntype = term\nleds = " << regions.size() << "\n";
  // The position in the list becomes the LED index, so the order in which the areas were added is
  // the order along the strip.
  for (size_t i = 0; i < regions.size(); i++) {
    const SRegion& r = regions[i];
    text << "\n[light " << r.name << "]\noutput = term\nleds = " << i
         << "\nhscan = " << Fraction(r.hstart) << " " << Fraction(r.hend)
         << "\nvscan = " << Fraction(r.vstart) << " " << Fraction(r.vend) << "\n";
  }
  return text.str();
}
