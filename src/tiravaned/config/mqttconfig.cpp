/*
 * Turns the keys of the [mqtt] section into checked settings, reads the password they point to and
 * compares two sets of settings. CMqttReader looks for unknown keys first and then takes the known
 * ones in an order that matters: tls before broker and cafile, username before password_file. The
 * password is a separate step, ReadMqttPassword, which needs the path and line that the section
 * reader stored.
 */
#include "config/mqttconfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "config/config.h"
#include "numbers.h"
#include "textutils.h"

namespace {

// A key that Read handles must also be listed here, or it is refused as unknown.
const char* const kKeys[] = {"broker", "client_id", "username",  "password_file",    "tls",
                             "cafile", "topic",     "discovery", "discovery_prefix", "name"};

// Text without control characters that is valid UTF-8 (it goes into JSON and MQTT strings).
bool IsText(const std::string& text, size_t most) {
  // The limit counts bytes, so text outside ASCII reaches it with fewer characters.
  if (text.empty() || text.size() > most) return false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    size_t more = 0;
    if (c < 0x20 || c == 0x7f) return false;
    if (c >= 0x80) {
      // The lead byte tells how many continuation bytes follow. 0xc0 and 0xc1 could only start
      // overlong forms, and 0x80 to 0xbf cannot start a character, so these end in the last
      // branch.
      if (c >= 0xc2 && c <= 0xdf)
        more = 1;
      else if (c >= 0xe0 && c <= 0xef)
        more = 2;
      else if (c >= 0xf0 && c <= 0xf4)
        more = 3;
      else
        return false;
      // Makes sure the whole sequence lies within the text, which the reads of text[i + k] and
      // text[i + 1] below depend on.
      if (i + more >= text.size()) return false;
      for (size_t k = 1; k <= more; k++)
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
      // Overlong forms, surrogates and code points beyond U+10FFFF.
      const unsigned char next = text[i + 1];
      if ((c == 0xe0 && next < 0xa0) || (c == 0xed && next > 0x9f) || (c == 0xf0 && next < 0x90) ||
          (c == 0xf4 && next > 0x8f))
        return false;
    }
    i += 1 + more;
  }
  return true;
}

// Printable ASCII without blanks: what a client id may hold on every broker.
bool IsWord(const std::string& text, size_t most) {
  if (text.empty() || text.size() > most) return false;
  // Bytes above 0x7f fail whether char is signed or not: as negative values they are below the
  // blank, as positive ones above the tilde.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

class CMqttReader {
 public:
  CMqttReader(const ConfigSection& keys, std::string& error, int& errorline)
      : m_keys(keys), m_error(error), m_errorline(errorline) {}

  bool Read(int line, SMqttConfig& mqtt) {
    // A mistyped key is named before anything it may leave missing.
    const ConfigValue* unknown = nullptr;
    std::string unknownkey;
    for (const auto& [key, value] : m_keys) {
      if (std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys)) continue;
      // Keys come in name order, so the lowest line is tracked to name the first mistake in the
      // file.
      if (!unknown || value.line < unknown->line) {
        unknown = &value;
        unknownkey = key;
      }
    }
    if (unknown) return Fail(unknown->line, "unknown key " + unknownkey + " in [mqtt]");

    // Earlier contents are dropped and the section counts as on before its keys are checked, so
    // after a false return mqtt is half filled and not for use.
    mqtt = SMqttConfig();
    mqtt.on = true;
    mqtt.line = line;
    const ConfigValue* v = Find("broker");
    if (!v) return Fail(line, "[mqtt] needs broker");
    if (const ConfigValue* tls = Find("tls")) {
      if (!ParseBoolWord(tls->value, mqtt.tls)) return Fail(tls->line, "tls must be on or off");
      // This must come before the broker is parsed, because ParseBrokerAddress keeps the port it
      // is given when the address names none. With tls on, HOST ends at port 8883 and HOST:1884 at
      // 1884.
      if (mqtt.tls) mqtt.port = 8883;
    }
    if (!ParseBrokerAddress(v->value, mqtt.host, mqtt.port))
      return Fail(v->line, "broker must be HOST or HOST:PORT, the port 1 to 65535");
    mqtt.brokerline = v->line;
    if ((v = Find("client_id"))) {
      if (!IsWord(v->value, 128))
        return Fail(v->line, "client_id must be 1 to 128 printable characters without blanks");
      mqtt.clientid = v->value;
    }
    if ((v = Find("username"))) {
      if (!IsText(v->value, 256))
        return Fail(v->line, "username must be 1 to 256 characters of UTF-8 text");
      mqtt.username = v->value;
    }
    if ((v = Find("password_file"))) {
      if (v->value.empty()) return Fail(v->line, "password_file must name a file");
      // Tests the username stored just above, so the order of the keys in the file does not
      // matter.
      if (mqtt.username.empty()) return Fail(v->line, "password_file needs username");
      mqtt.passwordfile = v->value;
      mqtt.passwordline = v->line;
    }
    if ((v = Find("cafile"))) {
      if (v->value.empty()) return Fail(v->line, "cafile must name a file");
      if (!mqtt.tls) return Fail(v->line, "cafile needs tls = on");
      mqtt.cafile = v->value;
    }
    if ((v = Find("topic"))) {
      if (!IsTopicPrefix(v->value))
        return Fail(v->line,
                    "topic must be 1 to 200 bytes without + or #, control characters or a slash "
                    "at either end");
      mqtt.topic = v->value;
    }
    if ((v = Find("discovery")) && !ParseBoolWord(v->value, mqtt.discovery))
      return Fail(v->line, "discovery must be on or off");
    if ((v = Find("discovery_prefix"))) {
      if (!IsTopicPrefix(v->value))
        return Fail(v->line,
                    "discovery_prefix must be 1 to 200 bytes without + or #, control characters "
                    "or a slash at either end");
      mqtt.discoveryprefix = v->value;
    }
    if ((v = Find("name"))) {
      if (!IsText(v->value, 64))
        return Fail(v->line, "name must be 1 to 64 characters of UTF-8 text");
      mqtt.name = v->value;
    }
    return true;
  }

 private:
  bool Fail(int line, const std::string& text) {
    m_error = text;
    m_errorline = line;
    return false;
  }

  const ConfigValue* Find(const char* key) const {
    auto it = m_keys.find(key);
    return it == m_keys.end() ? nullptr : &it->second;
  }

  const ConfigSection& m_keys;
  std::string& m_error;
  int& m_errorline;
};

}  // namespace

// The line numbers are left out, so moving the section within the file is no change. The password
// file counts by its path, not its contents. A new setting must be added to the tie, or changes to
// it go unnoticed.
bool SameMqttSettings(const SMqttConfig& a, const SMqttConfig& b) {
  auto settings = [](const SMqttConfig& m) {
    return std::tie(m.on, m.host, m.port, m.clientid, m.username, m.passwordfile, m.tls, m.cafile,
                    m.topic, m.discovery, m.discoveryprefix, m.name);
  };
  return settings(a) == settings(b);
}

bool ReadMqttSection(int line, const ConfigSection& keys, SMqttConfig& mqtt, std::string& error,
                     int& errorline) {
  return CMqttReader(keys, error, errorline).Read(line, mqtt);
}

bool ReadMqttPassword(const SMqttConfig& mqtt, const std::string& filename, std::string& password,
                      std::string& error, std::string& warning) {
  password.clear();
  warning.clear();
  // Without a password file this succeeds with an empty password.
  if (mqtt.passwordfile.empty()) return true;
  const std::string at = filename + ":" + std::to_string(mqtt.passwordline) + ": password_file ";
  std::string text, why;
  if (!ReadConfigFile(mqtt.passwordfile, text, why)) {
    error = at + why;
    return false;
  }
  // Without a newline find gives npos and the whole text is taken. Blanks are kept, as they may
  // belong to the password; only a CR from a CRLF line end is dropped.
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) {
    error = at + mqtt.passwordfile + " has an empty first line";
    return false;
  }
  struct stat status = {};
  // The permission check only sets a warning; the password is still used, even when stat fails.
  if (stat(mqtt.passwordfile.c_str(), &status) == 0 && (status.st_mode & S_IROTH))
    warning = at + mqtt.passwordfile + " can be read by every user";
  password = std::move(text);
  return true;
}

// host and port are written only on success, so a failed parse leaves the caller's values as they
// were.
bool ParseBrokerAddress(const std::string& text, std::string& host, int& port) {
  std::string address = text, porttext;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // A closing bracket at index 1 means "[]", which holds no address.
    if (close == std::string::npos || close < 2) return false;
    address = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      porttext = rest.substr(1);
      if (porttext.empty()) return false;
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // Only a single colon separates a port. Text with several, such as a bare IPv6 address, is
    // taken whole as the address and keeps the default port.
    const size_t colon = text.find(':');
    address = text.substr(0, colon);
    porttext = text.substr(colon + 1);
    if (porttext.empty()) return false;
  }
  if (address.empty() || address == "*") return false;
  for (char c : address)
    if (c <= ' ' || c > '~' || c == '[' || c == ']') return false;
  // Parsing goes into a copy that starts as the caller's port, which therefore stays in force when
  // no port is given.
  int number = port;
  if (!porttext.empty() && !ParseInt(porttext, 1, 65535, number)) return false;
  host = address;
  port = number;
  return true;
}

bool IsTopicPrefix(const std::string& text) {
  if (text.empty() || text.size() > 200 || text.front() == '/' || text.back() == '/') return false;
  // MQTT reserves + and # as wildcards for subscriptions, so they cannot be part of a topic that
  // is published to.
  return IsText(text, 200) && text.find_first_of("+#") == std::string::npos;
}
