/*
 * Turns the text of a config into an SConfig and stops at the first error. CParser gathers the
 * keys of one section at a time; the next header, or the end of the text, hands them to the method
 * for that kind of section, which takes out the keys it knows. Lights name their outputs, which
 * may stand further down, so the names become indices only in a last pass over the whole file.
 * Reading files is kept apart from parsing: the control token is read from the path that a parsed
 * config holds.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unordered_map>

#include "config/addresses.h"
#include "config/layout.h"
#include "config/mqttconfig.h"
#include "numbers.h"
#include "textutils.h"
#include "uniquefd.h"
#include "words.h"

namespace {

// Names are printable ASCII without blanks or brackets: they go into protocol lines.
bool IsName(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (c <= ' ' || c > '~' || c == '[' || c == ']') return false;
  return true;
}

// Exactly two numbers, the first strictly below the second, so that a light's region is never
// empty: "0.2 0.2" is refused. The outputs may be partly written when it fails.
bool ParseRange(const std::string& text, double& start, double& end) {
  std::vector<std::string_view> words = SplitWords(text);
  return words.size() == 2 && ParseDecimal(words[0], 0.0, 1.0, start) == NumberResult::Ok &&
         ParseDecimal(words[1], 0.0, 1.0, end) == NumberResult::Ok && start < end;
}

// "7" gives first and last 7, "3-9" gives 3 and 9, and "9-3" is refused. Whether the LEDs exist on
// the output is not known yet; Check() finds that out.
bool ParseLeds(const std::string& text, int& first, int& last) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!ParseInt(text, 0, 65535, first)) return false;
    last = first;
    return true;
  }
  return ParseInt(TrimBlanks(text.substr(0, dash)), 0, 65535, first) &&
         ParseInt(TrimBlanks(text.substr(dash + 1)), 0, 65535, last) && first <= last;
}

// The channels r, g and b, or r, g, b and w, each once, in any order.
bool IsOrder(const std::string& text) {
  // Sorting makes one comparison do for every order: "grb" becomes "bgr" and "wrgb" becomes
  // "bgrw", while a missing or repeated letter gives some other string.
  std::string letters = text;
  std::sort(letters.begin(), letters.end());
  return letters == "bgr" || letters == "bgrw";
}

// One more than 65535, the highest LED index that a light or a layout may give.
constexpr int kMaxLeds = 65536;       // of one output
constexpr size_t kMaxLights = 65536;  // of the whole file, generated ones included
// The longest path a Unix socket address holds.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

enum class SectionKind { None, Daemon, Mqtt, Output, Light, Layout };

// The section being read. Take() erases what it hands out, so keys holds just those that nobody
// has asked for yet.
struct SSection {
  SectionKind kind = SectionKind::None;
  std::string name;
  int line = 0;
  ConfigSection keys;
};

// Parses one text, once: lights, runs and names pile up over the whole file and are not reset. It
// keeps references to the caller's filename, config and error, which must outlive it. A method
// that returns false has set the error, and its caller must return at once so that a later message
// does not replace it.
class CParser {
 public:
  CParser(const std::string& filename, SConfig& config, std::string& error)
      : m_filename(filename), m_config(config), m_error(error) {}

  bool Parse(const std::string& text) {
    CIniReader reader(text);
    std::string trimmed, bad;
    int line = 0;
    bool seendaemon = false, seenmqtt = false;
    while (reader.Next(trimmed, line, bad)) {
      if (IsIniHeader(trimmed)) {
        // A header ends the section before it, so that one is finished first, while m_section
        // still holds it. Before the first header the kind is None and there is nothing to finish.
        if (!Finish()) return false;
        std::string inside;
        if (!ReadIniHeader(trimmed, inside))
          return Fail(line, "expected [SECTION] or [SECTION NAME]");
        std::vector<std::string_view> words = SplitWords(inside);
        m_section = SSection();
        m_section.line = line;
        if (words.size() == 1 && words[0] == "daemon") {
          if (seendaemon) return Fail(line, "second [daemon] section");
          seendaemon = true;
          m_section.kind = SectionKind::Daemon;
        } else if (words.size() == 1 && words[0] == "mqtt") {
          if (seenmqtt) return Fail(line, "second [mqtt] section");
          seenmqtt = true;
          m_section.kind = SectionKind::Mqtt;
        } else if (words.size() == 2 &&
                   (words[0] == "output" || words[0] == "light" || words[0] == "layout")) {
          if (!IsName(words[1]))
            return Fail(line, "a name has 1 to 64 printable characters, no blanks or brackets");
          m_section.kind = words[0] == "output"  ? SectionKind::Output
                           : words[0] == "light" ? SectionKind::Light
                                                 : SectionKind::Layout;
          // A copy, since the word is only a view and the section outlives this turn of the loop.
          m_section.name = std::string(words[1]);
        } else {
          return Fail(line, "unknown section " + trimmed +
                                ": expected [daemon], [mqtt], [output NAME], [light NAME] or "
                                "[layout NAME]");
        }
        continue;
      }
      std::string key, value;
      if (!ReadIniKey(trimmed, key, value)) return Fail(line, "expected KEY = VALUE");
      if (m_section.kind == SectionKind::None)
        return Fail(line, "key " + key + " before any section");
      if (key.empty()) return Fail(line, "expected KEY = VALUE");
      // The line is stored with the value, so that a bad value found later can still be reported
      // where it stands. Keys need to be unique only within their section, as each header starts
      // with an empty set.
      if (!m_section.keys.emplace(key, ConfigValue{value, line}).second)
        return Fail(line, "key " + key + " given twice");
    }
    // The loop ends both at the end of the text and at a line the reader refuses; only a filled
    // bad tells the two apart.
    if (!bad.empty()) return Fail(line, bad);
    // No header follows the last section, so it is finished here, and it must be before Check()
    // looks at the whole file.
    if (!Finish() || !Check()) return false;
    m_config.lights = ShareLights(std::move(m_lights));
    return true;
  }

 private:
  // Returns false, so that a caller can report and leave in one statement: return Fail(12, "...")
  // gives "FILE:12: ...".
  bool Fail(int line, const std::string& text) {
    m_error = m_filename + ":" + std::to_string(line) + ": " + text;
    return false;
  }

  // Blames the section that would pass the limit, whichever kind it is.
  bool FailTooManyLights() {
    return Fail(m_section.line, "more than " + std::to_string(kMaxLights) + " lights in all");
  }

  // For faults that belong to no line, such as a section that is absent.
  bool FailFile(const std::string& text) {
    m_error = m_filename + ": " + text;
    return false;
  }

  // Takes a key out of the section: false when it is missing.
  bool Take(const char* key, ConfigValue& value) {
    auto it = m_section.keys.find(key);
    if (it == m_section.keys.end()) return false;
    value = it->second;
    m_section.keys.erase(it);
    return true;
  }

  // A missing key has no line of its own, so the section's header is named. A key with an empty
  // value counts as present; refusing that is up to the caller.
  bool Require(const char* key, ConfigValue& value) {
    if (Take(key, value)) return true;
    return Fail(m_section.line, "[" + SectionTitle() + "] needs " + key);
  }

  std::string SectionTitle() const {
    switch (m_section.kind) {
      case SectionKind::Daemon:
        return "daemon";
      case SectionKind::Mqtt:
        return "mqtt";
      case SectionKind::Output:
        return "output " + m_section.name;
      case SectionKind::Light:
        return "light " + m_section.name;
      case SectionKind::Layout:
        return "layout " + m_section.name;
      case SectionKind::None:
        break;
    }
    return "";
  }

  // Call it after the last Take(), when whatever is left must be unknown. It names the key the
  // container gives first, whereas OnlyKeys() looks for the earliest line.
  bool NoMoreKeys() {
    if (m_section.keys.empty()) return true;
    auto first = m_section.keys.begin();
    return Fail(first->second.line, "unknown key " + first->first + " in [" + SectionTitle() + "]");
  }

  // Before any required key is missed: a mistyped key is the likelier fault, so it is named first
  // (the one on the earliest line).
  bool OnlyKeys(std::initializer_list<const char*> known) {
    // Points into the section's keys, which stay unchanged until the message is built. The whole
    // set is searched, since its order need not be that of the file.
    const std::pair<const std::string, ConfigValue>* unknown = nullptr;
    for (const auto& entry : m_section.keys) {
      bool found = false;
      for (const char* key : known) found = found || entry.first == key;
      if (!found && (!unknown || entry.second.line < unknown->second.line)) unknown = &entry;
    }
    if (!unknown) return true;
    return Fail(unknown->second.line,
                "unknown key " + unknown->first + " in [" + SectionTitle() + "]");
  }

  // Light names are unique, the generated ones included. A layout's names, NAME-1 to
  // NAME-COUNT, are kept as its name and count rather than one by one (a wall makes tens of
  // thousands); two layouts' names can meet only when the layouts have the same name, since the
  // number after the last "-" has no "-".
  //
  // The number of a name a layout could make, "LAYOUT-N" with N from 1 and no leading zero; 0
  // for other names.
  static int GeneratedNumber(const std::string& name, std::string_view& layout) {
    // "wall-12" gives 12 and the layout "wall", "a-b-3" gives 3 and "a-b"; "wall", "wall-" and
    // "wall-012" give 0. A leading zero rules a name out because the generated numbers come from
    // std::to_string. The layout is a view into name and is set only when the result is not 0.
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos || dash + 1 == name.size() || name[dash + 1] == '0') return 0;
    int number = 0;
    if (!ParseInt(std::string_view(name).substr(dash + 1), 1, kMaxLights, number)) return 0;
    layout = std::string_view(name).substr(0, dash);
    return number;
  }

  // A [light] section's name.
  bool AddLightName(const std::string& name, int line) {
    // This finds clashes with lights and layouts further up; a layout further down finds this name
    // in AddLayoutNames(). After a layout wall of 60 LEDs, the light wall-60 is refused but
    // wall-61 is free.
    if (!m_lightnames.emplace(name, line).second)
      return Fail(line, "light " + name + " given twice");
    std::string_view layout;
    const int number = GeneratedNumber(name, layout);
    auto made = number > 0 ? m_layoutnames.find(std::string(layout)) : m_layoutnames.end();
    if (made != m_layoutnames.end() && number <= made->second.count)
      return Fail(line, "light " + name + " given twice: layout " + made->first + " at line " +
                            std::to_string(made->second.line) + " makes it");
    return true;
  }

  // The names of a layout of count lights: the first of them given before is named.
  bool AddLayoutNames(const std::string& layout, int line, int count) {
    // Two layouts of the same name both make NAME-1, so that is the first clash whatever their
    // counts are, and no light can come before it.
    auto made = m_layoutnames.find(layout);
    int first = made != m_layoutnames.end() && count > 0 ? 1 : 0;
    int firstline = first > 0 ? made->second.line : 0;
    // The map has no useful order, so the lowest number is kept along the way, 0 standing for none
    // yet. With lights wall-7 and wall-3 above a layout wall of 5, wall-3 is reported: wall-7 is
    // beyond the count.
    for (const auto& [name, nameline] : m_lightnames) {
      std::string_view prefix;
      const int number = GeneratedNumber(name, prefix);
      if (number > 0 && number <= count && prefix == layout && (first == 0 || number < first)) {
        first = number;
        firstline = nameline;
      }
    }
    if (first > 0)
      return Fail(line, "layout " + layout + " makes light " + layout + "-" +
                            std::to_string(first) + ", given before at line " +
                            std::to_string(firstline));
    m_layoutnames.emplace(layout, SLayoutNames{line, count});
    return true;
  }

  // There is no default case, so that a compiler can warn when a new kind of section is not
  // handled here.
  bool Finish() {
    switch (m_section.kind) {
      case SectionKind::None:
        return true;
      case SectionKind::Daemon:
        return FinishDaemon();
      case SectionKind::Mqtt:
        return FinishMqtt();
      case SectionKind::Output:
        return FinishOutput();
      case SectionKind::Light:
        return FinishLight();
      case SectionKind::Layout:
        return FinishLayout();
    }
    return true;
  }

  // Every key is optional: one that is not given leaves the default that SDaemonConfig started
  // with. Keys are taken by name, so their order in the file does not matter, only the order of
  // the steps below.
  bool FinishDaemon() {
    SDaemonConfig& daemon = m_config.daemon;
    ConfigValue v;
    if (Take("listen", v)) {
      if (!ParseListenAddress(v.value, daemon.listenhost, daemon.listenport))
        return Fail(v.line, "listen must be ADDRESS:PORT, the port 0 to 65535");
      // Kept for CheckListenHost(), which looks the name up after parsing and reports this line
      // when it does not resolve.
      daemon.listenline = v.line;
    }
    if (Take("socket", v)) {
      // The limit leaves one byte of sun_path for the closing null: on Linux it has 108 bytes, so
      // 107 remain. The test for an empty value must come before front(), which is undefined on an
      // empty string.
      if (v.value != "auto" && v.value != "off" &&
          (v.value.empty() || v.value.front() != '/' || v.value.size() > kMaxSocketPath))
        return Fail(v.line, "socket must be auto, off or an absolute path of at most " +
                                std::to_string(kMaxSocketPath) + " bytes");
      daemon.socket = v.value;
    }
    // The bounds given to ParseDecimal include both ends, so 0 has to be refused separately. For
    // fade, 0 is a valid value.
    if (Take("silence", v) &&
        (ParseDecimal(v.value, 0.0, 3600.0, daemon.silence) != NumberResult::Ok ||
         daemon.silence <= 0.0))
      return Fail(v.line, "silence must be seconds above 0, at most 3600");
    if (Take("fade", v) && ParseDecimal(v.value, 0.0, 3600.0, daemon.fade) != NumberResult::Ok)
      return Fail(v.line, "fade must be seconds 0 to 3600");
    if (Take("clients", v) && !ParseInt(v.value, 1, 1024, daemon.clients))
      return Fail(v.line, "clients must be a whole number 1 to 1024");
    std::string error;
    if (Take("allow", v) && !daemon.allow.Parse(v.value, error)) return Fail(v.line, error);
    // The web view starts with the same list as allow. This copy must come after allow is parsed
    // and before web_allow, which would otherwise be overwritten.
    daemon.weballow = daemon.allow;
    if (Take("web_allow", v) && !daemon.weballow.Parse(v.value, error, "web_allow"))
      return Fail(v.line, error);
    if (Take("web", v)) {
      if (!ParseWebAddress(v.value, daemon))
        return Fail(v.line, "web must be ADDRESS:PORT, the port 0 to 65535, or off");
      daemon.webline = v.line;
    }
    if (Take("control", v) && !daemon.control.Parse(v.value, error, "control", true))
      return Fail(v.line, error);
    // Only the path and its line are stored here. ReadControlToken() opens the file later, so
    // parsing does not depend on it.
    if (Take("control_token", v)) {
      if (v.value.empty()) return Fail(v.line, "control_token must be the path of a file");
      daemon.tokenfile = v.value;
      daemon.tokenline = v.line;
    }
    if (Take("state", v)) {
      // A path that ends in a slash can only name a directory.
      if (v.value.empty() || v.value.back() == '/')
        return Fail(v.line, "state must be the path of a file");
      daemon.statepath = v.value;
    }
    return NoMoreKeys();
  }

  bool FinishMqtt() {
    std::string text;
    // The header's line stands unless ReadMqttSection sets a closer one. Its message comes without
    // a position, which Fail() adds.
    int errorline = m_section.line;
    if (!ReadMqttSection(m_section.line, m_section.keys, m_config.mqtt, text, errorline))
      return Fail(errorline, text);
    return true;
  }

  bool FinishOutput() {
    SOutputConfig output;
    output.name = m_section.name;
    output.line = m_section.line;
    // The size before the push is the index this output will get. Entering it this early does no
    // harm if a later key is wrong, since the whole parse then fails.
    if (!m_outputnames.emplace(output.name, m_config.outputs.size()).second)
      return Fail(output.line, "output " + output.name + " given twice");
    ConfigValue v;
    if (!Require("type", output.type)) return false;
    if (output.type.value.empty()) return Fail(output.type.line, "type must not be empty");
    if (!Require("leds", v)) return false;
    if (!ParseInt(v.value, 1, kMaxLeds, output.leds))
      return Fail(v.line, "leds must be a whole number 1 to 65536");
    if (Take("order", v)) {
      if (!IsOrder(v.value))
        return Fail(v.line,
                    "order must be r, g and b in the device's order, such as rgb or grb, or with w "
                    "for RGBW strips, such as grbw or wrgb");
      output.order = v.value;
    }
    if (Take("gamma", v) && ParseDecimal(v.value, 0.1, 10.0, output.gamma) != NumberResult::Ok)
      return Fail(v.line, "gamma must be a number 0.1 to 10");
    if (Take("rate", v) && ParseDecimal(v.value, 0.0, 10000.0, output.rate) != NumberResult::Ok)
      return Fail(v.line, "rate must be frames per second 0 to 10000, 0 for no limit");
    // This must follow the order key, since TakeWhite() looks in output.order for a white channel.
    if (!TakeCorrection(output)) return false;
    // Keys still left are no error here: they go with the output for its type to read, as
    // CheckFiles() does with file. So a key that all outputs share must be taken before this line,
    // or it ends up among them. The section is left without usable keys, which is fine because the
    // next header replaces it.
    output.keys = std::move(m_section.keys);
    m_config.outputs.push_back(std::move(output));
    return true;
  }

  // The colour steps and the delay of an output.
  bool TakeCorrection(SOutputConfig& output) {
    SCorrection& c = output.correction;
    ConfigValue v;
    if (Take("white", v)) {
      std::vector<std::string_view> words = SplitWords(v.value);
      bool ok = words.size() == 3;
      // The word count is tested first, so that words[k] is within range; the loop stops at the
      // first bad factor.
      for (size_t k = 0; ok && k < 3; k++)
        ok = ParseDecimal(words[k], 0.0, 1.0, c.white[k]) == NumberResult::Ok;
      if (!ok) return Fail(v.line, "white must be three factors 0 to 1 for red, green and blue");
    }
    if (Take("brightness", v) && ParseDecimal(v.value, 0.0, 1.0, c.brightness) != NumberResult::Ok)
      return Fail(v.line, "brightness must be a factor 0 to 1");
    if (Take("limit", v) && ParseDecimal(v.value, 0.0, 1000000.0, c.limitma) != NumberResult::Ok)
      return Fail(v.line, "limit must be milliamperes 0 to 1000000, 0 for no limit");
    if (Take("led_ma", v) && ParseDecimal(v.value, 1.0, 1000.0, c.ledma) != NumberResult::Ok)
      return Fail(v.line, "led_ma must be milliamperes 1 to 1000");
    if (Take("delay", v) && ParseDecimal(v.value, 0.0, 10.0, output.delay) != NumberResult::Ok)
      return Fail(v.line, "delay must be seconds 0 to 10");
    // When TakeWhite() fails, TakeIdle() is not run, so the message stays that of the first fault.
    return TakeWhite(output) && TakeIdle(output);
  }

  // black, release or colour R G B.
  bool TakeIdle(SOutputConfig& output) {
    ConfigValue v;
    if (!Take("idle", v)) return true;
    std::vector<std::string_view> words = SplitWords(v.value);
    // Filled apart from the output and copied over only once the whole value is valid. Without an
    // idle key the output keeps its default.
    SIdle idle;
    bool ok = words.size() == 1 && (words[0] == "black" || words[0] == "release");
    if (ok) {
      idle.ending = words[0] == "black" ? IdleEnding::Black : IdleEnding::Release;
    } else if (words.size() == 4 && words[0] == "colour") {
      int channel[3] = {0, 0, 0};
      ok = true;
      // The range 0 to 255 is what lets the values be narrowed to uint8_t below without loss.
      // After a bad number the colour is still filled in, but it is dropped with the error.
      for (size_t k = 0; ok && k < 3; k++) ok = ParseInt(words[k + 1], 0, 255, channel[k]);
      idle.ending = IdleEnding::Colour;
      idle.colour = {uint8_t(channel[0]), uint8_t(channel[1]), uint8_t(channel[2])};
    }
    if (!ok) return Fail(v.line, "idle must be black, release or colour R G B (each 0 to 255)");
    output.idle = idle;
    return true;
  }

  // The white channel of RGBW strips: only an order with w has one.
  bool TakeWhite(SOutputConfig& output) {
    SCorrection& c = output.correction;
    // An output without an order key is judged by its default order.
    const bool rgbw = OrderChannels(output.order) == 4;
    ConfigValue v;
    if (Take("white_extract", v)) {
      // Refused rather than ignored, so that a user does not wait for an effect that the order
      // cannot give.
      if (!rgbw) return Fail(v.line, "white_extract needs an order with w, such as grbw");
      if (!ParseBoolWord(v.value, c.whiteextract))
        return Fail(v.line, "white_extract must be on or off");
    }
    if (Take("white_led", v)) {
      if (!rgbw) return Fail(v.line, "white_led needs an order with w, such as grbw");
      std::vector<std::string_view> words = SplitWords(v.value);
      bool ok = words.size() == 3;
      for (size_t k = 0; ok && k < 3; k++)
        ok = ParseDecimal(words[k], 0.0, 255.0, c.whiteled[k]) == NumberResult::Ok;
      // No part can be negative, so the sum is 0 only when all three are: "0 0 0.5" passes, "0 0
      // 0" does not.
      if (!ok || c.whiteled[0] + c.whiteled[1] + c.whiteled[2] <= 0)
        return Fail(v.line,
                    "white_led must be the white LED's red, green and blue, 0 to 255, not all 0");
    }
    return true;
  }

  // Makes one light whose output is still only a name; its index is set in Check(). The tests run
  // from the section as a whole to its keys and then their values, so a repeated name is reported
  // before a bad key.
  bool FinishLight() {
    SLightConfig light;
    light.name = m_section.name;
    // Tested before the light is added, so the last one allowed brings the total to exactly
    // kMaxLights.
    if (m_lights.size() >= kMaxLights) return FailTooManyLights();
    if (!AddLightName(light.name, m_section.line)) return false;
    if (!OnlyKeys({"output", "leds", "hscan", "vscan"})) return false;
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
    // A run and its lights must be added together and in the same order, because Check() walks
    // both lists side by side.
    m_runs.push_back({output, leds.line, 1});
    m_lights.push_back(std::move(light));
    return true;
  }

  // A layout stands for its lights, NAME-1 to NAME-N, where its section stands.
  bool FinishLayout() {
    SPendingLayout pending;
    pending.name = m_section.name;
    pending.firstline = m_section.line;
    // Taken out before ReadLayout gets the remaining keys. That it is missing is reported only
    // after that call, so that a fault in the layout's own keys is named first.
    const bool hasoutput = Take("output", pending.output);
    ConfigValue first;
    // Without this key the layout starts at LED 0, and errors about its place point to the header.
    if (Take("first", first)) {
      if (!ParseInt(first.value, 0, 65535, pending.first))
        return Fail(first.line, "first must be an LED index 0 to 65535");
      pending.firstline = first.line;
    }
    SLayout layout;
    std::string text;
    int errorline = m_section.line;
    if (!ReadLayout(m_section.name, m_section.line, m_section.keys, layout, text, errorline))
      return Fail(errorline, text);
    if (!hasoutput) return Fail(m_section.line, "[" + SectionTitle() + "] needs output");
    pending.count = LayoutLedCount(layout);
    pending.layout = layout;
    // Checked before the lights are made: a few short sections must not take all memory.
    if (pending.count > kMaxLeds)
      return Fail(m_section.line, "[" + SectionTitle() + "] has " + std::to_string(pending.count) +
                                      " LEDs, more than the " + std::to_string(kMaxLeds) +
                                      " of any output");
    // Both numbers are at most 65536 here, so the sum cannot overflow. A layout that fills the
    // limit exactly is accepted.
    if (m_lights.size() + pending.count > kMaxLights) return FailTooManyLights();
    // The lights first, their regions checked as they are made.
    m_lights.reserve(m_lights.size() + pending.count);
    for (int i = 0; i < pending.count; i++) {
      const SRegion r = LayoutRegion(layout, i);
      // With very many LEDs on a small area, neighbouring edges can round to the same number and
      // leave an empty region. Written as a negation, the test also refuses an edge that is not a
      // number, since such comparisons are false.
      if (!(r.hstart < r.hend && r.vstart < r.vend))
        return Fail(m_section.line, "[" + SectionTitle() + "] has too many LEDs for its area");
      SLightConfig light;
      // Names count from 1 and LEDs from first: in a layout wall with first = 10, wall-1 sets LED
      // 10 and wall-2 LED 11.
      light.name = m_section.name + "-" + std::to_string(i + 1);
      light.first = light.last = pending.first + i;
      light.hstart = r.hstart;
      light.hend = r.hend;
      light.vstart = r.vstart;
      light.vend = r.vend;
      m_lights.push_back(std::move(light));
    }
    const std::string count = std::to_string(pending.count);
    // Testing the last name is enough, as none of the others is longer. A layout name of 60
    // characters has room for 100 lights, "-100" making 64, but not for 1000.
    if (!IsName(m_section.name + "-" + count))
      return Fail(m_section.line, "the light names " + m_section.name + "-1 to " + m_section.name +
                                      "-" + count + " must have at most 64 characters");
    if (!AddLayoutNames(m_section.name, m_section.line, pending.count)) return false;
    // The layout is recorded twice: as a run, which gives its lights their output, and as a whole,
    // so that Check() can test its full span at once.
    m_runs.push_back({pending.output, pending.firstline, size_t(pending.count)});
    m_layouts.push_back(pending);
    return true;
  }

  // What needs the whole file: outputs may come after the lights that use them.
  bool Check() {
    if (m_config.outputs.empty()) return FailFile("no [output NAME] section");
    if (m_lights.empty()) return FailFile("no [light NAME] or [layout NAME] section");
    if (!CheckFiles()) return false;
    // A layout that does not fit is named as a whole, before its lights are.
    for (const SPendingLayout& layout : m_layouts) {
      auto found = m_outputnames.find(layout.output.value);
      if (found == m_outputnames.end())
        return Fail(layout.output.line, "no output named " + layout.output.value);
      const int count = m_config.outputs[found->second].leds;
      // With first = 50 and 60 LEDs the last is 109, so an output of 100 LEDs is refused with the
      // range 50-109.
      const int last = layout.first + layout.count - 1;
      if (last >= count)
        return Fail(layout.firstline,
                    "layout " + layout.name + " sets LEDs " + std::to_string(layout.first) + "-" +
                        std::to_string(last) + ", outside output " + layout.output.value +
                        " with " + std::to_string(count) + " LEDs");
      // Past this point the layout carries the index of its output instead of the name.
      m_config.layouts.push_back({layout.name, found->second, layout.first, layout.layout});
    }
    // Runs on from one run to the next and is not reset. A layout of 60 followed by one light
    // gives runs of 60 and 1, which cover lights 0-59 and then 60.
    size_t l = 0;
    for (const SLightRun& run : m_runs) {
      auto found = m_outputnames.find(run.output.value);
      if (found == m_outputnames.end())
        return Fail(run.output.line, "no output named " + run.output.value);
      const int count = m_config.outputs[found->second].leds;
      for (const size_t end = l + run.count; l < end; l++) {
        SLightConfig& light = m_lights[l];
        light.output = found->second;
        // Testing last is enough, since first is never above it. Lights of a layout cannot fail
        // here, as their whole span was tested above. CoverageWarnings() relies on this bound when
        // it uses the LED numbers as indices.
        if (light.last >= count)
          return Fail(run.ledsline, "LED " + std::to_string(light.last) + " is outside output " +
                                        run.output.value + " with " + std::to_string(count) +
                                        " LEDs");
      }
    }
    return true;
  }

  // Two text outputs on one file would each truncate it and write over the other's lines.
  bool CheckFiles() {
    // Normalized path to the output that claimed it first. The pointers stay valid because the
    // outputs do not change during this pass.
    std::unordered_map<std::string, const SOutputConfig*> writers;
    for (const SOutputConfig& output : m_config.outputs) {
      auto file = output.keys.find("file");
      if (output.type.value != "text" || file == output.keys.end() || file->second.value == "-" ||
          file->second.value.empty())
        continue;
      // Makes different spellings equal, so that "./a.txt" and "a.txt" clash. It works on the text
      // alone: the file need not exist yet.
      const std::string path = std::filesystem::path(file->second.value).lexically_normal();
      auto [it, added] = writers.emplace(path, &output);
      if (!added)
        return Fail(file->second.line,
                    "output " + it->second->name + " writes " + file->second.value + " already");
    }
    return true;
  }

  struct SLayoutNames {
    int line;
    int count;
  };

  // The lights of one section, in a row: a [light] is one, a [layout] stands for all of its own.
  // Their output is found once all outputs are known; ledsline is where their LEDs are given.
  struct SLightRun {
    ConfigValue output;
    int ledsline = 0;
    size_t count = 0;
  };

  // A layout between its own section and Check(), which needs all outputs to turn the name into an
  // index. The key's line stays with the name for the error when there is no such output.
  struct SPendingLayout {
    std::string name;
    ConfigValue output;
    int first = 0;
    int firstline = 0;  // of the first key, or the header without one
    int count = 0;
    SLayout layout;
  };

  const std::string& m_filename;
  SConfig& m_config;
  std::string& m_error;
  SSection m_section;
  // The lights, shared once they are all made and checked.
  std::vector<SLightConfig> m_lights;
  // Their counts add up to the size of m_lights.
  std::vector<SLightRun> m_runs;  // in the order of m_lights
  std::vector<SPendingLayout> m_layouts;
  // An index rather than a pointer, since the vector of outputs still grows and may move its
  // elements.
  std::unordered_map<std::string, size_t> m_outputnames;  // index into SConfig::outputs
  std::unordered_map<std::string, int> m_lightnames;      // of [light] sections: their lines
  std::unordered_map<std::string, SLayoutNames> m_layoutnames;
};

}  // namespace

// The config is reset first, so nothing of an earlier parse remains. After a failure it may be
// partly filled and must not be used. The filename serves only the messages; no file is opened.
bool ParseConfig(const std::string& text, const std::string& filename, SConfig& config,
                 std::string& error) {
  config = SConfig();
  return CParser(filename, config, error).Parse(text);
}

bool ReadTokenFile(const std::string& path, std::string& token, std::string& error) {
  std::string text;
  if (!ReadConfigFile(path, text, error)) return false;
  // Without a newline, find() gives npos and the whole text is the line. Whatever follows the
  // first line is ignored.
  std::string line = text.substr(0, text.find('\n'));
  // A file with Windows line endings leaves a carriage return before the newline, which would
  // otherwise fail the test for printable characters.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  line = TrimBlanks(line);
  // Blanks around the token are gone by now, so a blank found here stands inside it and is
  // refused. The caller's token is left as it was on failure.
  bool printable = !line.empty() && line.size() <= 1024;
  for (char c : line) printable = printable && c > ' ' && c <= '~';
  if (!printable) {
    error = path +
            " must hold the token on its first line: 1 to 1024 printable characters, "
            "no blanks";
    return false;
  }
  token = line;
  return true;
}

// Call it after ParseConfig(), which sets the path. Without a control_token key it succeeds and
// leaves the token alone.
bool ReadControlToken(SConfig& config, const std::string& filename, std::string& error) {
  SDaemonConfig& daemon = config.daemon;
  if (daemon.tokenfile.empty()) return true;
  if (ReadTokenFile(daemon.tokenfile, daemon.token, error)) return true;
  // Puts the position of the key before the reason, as in "FILE:LINE: control_token: cannot read
  // PATH: ...", so that the user sees which setting led to the file.
  error = filename + ":" + std::to_string(daemon.tokenline) + ": control_token: " + error;
  return false;
}

// Also reads the token file, so the size limit and the demand for a regular file hold there too.
// The caller's text is replaced only after the whole file has been read.
bool ReadConfigFile(const std::string& path, std::string& text, std::string& error) {
  constexpr size_t kMaxBytes = 1 << 20;
  const std::string cannot = "cannot read " + path + ": ";
  // Non-blocking, so that opening a FIFO does not wait for a writer before it is refused.
  CUniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  // If open() failed, fstat() is not called, so errno still tells why the open failed.
  if (!fd.Valid() || fstat(fd.Get(), &status) != 0) {
    error = cannot + std::strerror(errno);
    return false;
  }
  // Opening a directory for reading can succeed, so the type has to be tested on the open file.
  // Testing the descriptor rather than the path means that the file tested is the one read.
  if (!S_ISREG(status.st_mode)) {
    error = cannot + "not a regular file";
    return false;
  }
  // Read to its end, whatever fstat said, so that a file that grows meanwhile is refused too; the
  // text takes only the memory it needs (a megabyte made ready for a small file costs the start
  // a millisecond).
  std::string content;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd.Get(), chunk, sizeof(chunk));
    // A signal came before any data was read: nothing is lost, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = cannot + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
    // Tested after each chunk, so the text passes the limit by at most one chunk before it is
    // refused. A file of exactly 1048576 bytes is accepted.
    if (content.size() > kMaxBytes) {
      error = cannot + "larger than 1 MiB";
      return false;
    }
  }
  text = std::move(content);
  return true;
}
