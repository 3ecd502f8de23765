// The [mqtt] section: its keys and defaults, its errors with their lines, the broker address,
// the password file and the broker's host lookup.
#include "config/mqttconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config/addresses.h"
#include "config/config.h"
#include "tempdir.h"

namespace {

#define REST \
  "[output o]\ntype = text\nleds = 4\n[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n"

TEST(MqttConfig, BrokerAloneTakesTheDefaults) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(REST, "t.conf", config, error)) << error;
  EXPECT_FALSE(config.mqtt.on);
  ASSERT_TRUE(ParseConfig("[mqtt]\nbroker = broker.lan\n" REST, "t.conf", config, error)) << error;
  const SMqttConfig& m = config.mqtt;
  EXPECT_TRUE(m.on);
  EXPECT_EQ(m.line, 1);
  EXPECT_EQ(m.host, "broker.lan");
  EXPECT_EQ(m.port, 1883);
  EXPECT_EQ(m.brokerline, 2);
  EXPECT_EQ(m.clientid, "");
  EXPECT_EQ(m.username, "");
  EXPECT_EQ(m.passwordfile, "");
  EXPECT_FALSE(m.tls);
  EXPECT_EQ(m.cafile, "");
  EXPECT_EQ(m.topic, "");
  EXPECT_TRUE(m.discovery);
  EXPECT_EQ(m.discoveryprefix, "homeassistant");
  EXPECT_EQ(m.name, "tiravane");
}

TEST(MqttConfig, EveryKey) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(REST "[mqtt]\nbroker = [fd00::2]\nclient_id = lights-1\n"
                               "username = hom\xc3\xa9\npassword_file = /etc/pw\ntls = on\n"
                               "cafile = /etc/ca.pem\ntopic = home/living/tv\ndiscovery = off\n"
                               "discovery_prefix = ha\nname = Salon TV\n",
                          "t.conf", config, error))
      << error;
  const SMqttConfig& m = config.mqtt;
  EXPECT_EQ(m.line, 9);
  EXPECT_EQ(m.host, "fd00::2");
  EXPECT_EQ(m.port, 8883);  // TLS's port, since none is given
  EXPECT_EQ(m.clientid, "lights-1");
  EXPECT_EQ(m.username, "hom\xc3\xa9");
  EXPECT_EQ(m.passwordfile, "/etc/pw");
  EXPECT_EQ(m.passwordline, 13);
  EXPECT_TRUE(m.tls);
  EXPECT_EQ(m.cafile, "/etc/ca.pem");
  EXPECT_EQ(m.topic, "home/living/tv");
  EXPECT_FALSE(m.discovery);
  EXPECT_EQ(m.discoveryprefix, "ha");
  EXPECT_EQ(m.name, "Salon TV");

  // A port given with the broker wins over the one that tls would choose.
  ASSERT_TRUE(ParseConfig("[mqtt]\nbroker = b:1884\ntls = on\n" REST, "t.conf", config, error));
  EXPECT_EQ(config.mqtt.port, 1884);
}

struct SMqttError {
  std::string keys;  // of [mqtt], which starts at line 1
  std::string error;
};

void PrintTo(const SMqttError& e, std::ostream* out) { *out << e.error; }

class MqttConfigErrorTest : public testing::TestWithParam<SMqttError> {};

TEST_P(MqttConfigErrorTest, NamesTheLine) {
  SConfig config;
  std::string error;
  EXPECT_FALSE(ParseConfig("[mqtt]\n" + GetParam().keys + REST, "bad.conf", config, error));
  EXPECT_EQ(error, GetParam().error);
}

// Shared by topic and discovery_prefix, whose messages differ in the key's name alone.
const std::string kTopicRule =
    " must be 1 to 200 bytes without + or #, control characters or a slash at either end";

// The long values are one past their limits: 201 bytes for a topic and 65 characters for a name.
// The bad UTF-8 fails in different ways: \xff occurs in no valid text, \xc3 needs a continuation
// byte but gets \x28, and \xed\xa0\x80 is well formed in its bits but encodes U+D800, which UTF-8
// excludes.
INSTANTIATE_TEST_SUITE_P(
    Table, MqttConfigErrorTest,
    testing::Values(
        SMqttError{"", "bad.conf:1: [mqtt] needs broker"},
        SMqttError{"username = u\n", "bad.conf:1: [mqtt] needs broker"},
        SMqttError{"broker = b\npassword = secret\n", "bad.conf:3: unknown key password in [mqtt]"},
        SMqttError{"brokr = b\n", "bad.conf:2: unknown key brokr in [mqtt]"},
        SMqttError{"broker = b\n[mqtt]\nbroker = c\n", "bad.conf:3: second [mqtt] section"},
        SMqttError{"broker =\n",
                   "bad.conf:2: broker must be HOST or HOST:PORT, the port 1 to 65535"},
        SMqttError{"broker = b:0\n",
                   "bad.conf:2: broker must be HOST or HOST:PORT, the port 1 to 65535"},
        SMqttError{"broker = b:\n",
                   "bad.conf:2: broker must be HOST or HOST:PORT, the port 1 to 65535"},
        SMqttError{"broker = *\n",
                   "bad.conf:2: broker must be HOST or HOST:PORT, the port 1 to 65535"},
        SMqttError{"broker = b\nclient_id = a b\n",
                   "bad.conf:3: client_id must be 1 to 128 printable characters without blanks"},
        SMqttError{"broker = b\nclient_id =\n",
                   "bad.conf:3: client_id must be 1 to 128 printable characters without blanks"},
        SMqttError{"broker = b\nusername = \xff\n",
                   "bad.conf:3: username must be 1 to 256 characters of UTF-8 text"},
        SMqttError{"broker = b\npassword_file = /etc/pw\n",
                   "bad.conf:3: password_file needs username"},
        SMqttError{"broker = b\nusername = u\npassword_file =\n",
                   "bad.conf:4: password_file must name a file"},
        SMqttError{"broker = b\ntls = maybe\n", "bad.conf:3: tls must be on or off"},
        SMqttError{"broker = b\ncafile = /etc/ca.pem\n", "bad.conf:3: cafile needs tls = on"},
        SMqttError{"broker = b\ntopic = a/+/c\n", "bad.conf:3: topic" + kTopicRule},
        SMqttError{"broker = b\ntopic = a/#\n", "bad.conf:3: topic" + kTopicRule},
        SMqttError{"broker = b\ntopic = a/\n", "bad.conf:3: topic" + kTopicRule},
        SMqttError{"broker = b\ntopic = /a\n", "bad.conf:3: topic" + kTopicRule},
        SMqttError{"broker = b\ntopic = " + std::string(201, 'a') + "\n",
                   "bad.conf:3: topic" + kTopicRule},
        SMqttError{"broker = b\ndiscovery = sometimes\n",
                   "bad.conf:3: discovery must be on or off"},
        SMqttError{"broker = b\ndiscovery_prefix = \n",
                   "bad.conf:3: discovery_prefix" + kTopicRule},
        SMqttError{"broker = b\nname = " + std::string(65, 'n') + "\n",
                   "bad.conf:3: name must be 1 to 64 characters of UTF-8 text"},
        SMqttError{"broker = b\nname = \xc3\x28\n",
                   "bad.conf:3: name must be 1 to 64 characters of UTF-8 text"},
        SMqttError{"broker = b\nname = \xed\xa0\x80\n",  // a UTF-16 surrogate
                   "bad.conf:3: name must be 1 to 64 characters of UTF-8 text"}));

// Where ok is false, host and port are placeholders that the test doesn't compare.
struct SBroker {
  const char* text;
  bool ok;
  const char* host;
  int port;
};

void PrintTo(const SBroker& b, std::ostream* out) { *out << b.text; }

class BrokerAddressTest : public testing::TestWithParam<SBroker> {};

// The caller puts the default port in before the call, and text without a port leaves it there.
// Text that is refused must change neither host nor port, so both are checked against their
// starting values.
TEST_P(BrokerAddressTest, Parses) {
  std::string host = "unchanged";
  int port = 1883;
  EXPECT_EQ(ParseBrokerAddress(GetParam().text, host, port), GetParam().ok);
  EXPECT_EQ(host, GetParam().ok ? GetParam().host : "unchanged");
  EXPECT_EQ(port, GetParam().ok ? GetParam().port : 1883);
}

// Brackets are what let an IPv6 address carry a port: [::1]:65535 splits into ::1 and 65535, while
// the bare fd00::2 is taken whole as a host. A colon with no number after it is refused, as are 0,
// 65536 and a number with a sign.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokerAddressTest,
    testing::Values(SBroker{"broker.lan", true, "broker.lan", 1883},
                    SBroker{"192.168.1.2:1884", true, "192.168.1.2", 1884},
                    SBroker{"[::1]", true, "::1", 1883}, SBroker{"[::1]:65535", true, "::1", 65535},
                    SBroker{"fd00::2", true, "fd00::2", 1883}, SBroker{"b:", false, "", 0},
                    SBroker{"b:0", false, "", 0}, SBroker{"b:65536", false, "", 0},
                    SBroker{"b:+1", false, "", 0}, SBroker{"[::1]x", false, "", 0},
                    SBroker{"[::1]:", false, "", 0}, SBroker{"[]", false, "", 0},
                    SBroker{":1883", false, "", 0}, SBroker{"a b", false, "", 0},
                    SBroker{"*", false, "", 0}));

TEST(MqttConfig, ThePasswordIsTheFirstLineOfItsFile) {
  CTempDir dir;
  SMqttConfig mqtt;
  mqtt.passwordfile = dir.Path() + "/pw";
  mqtt.passwordline = 7;
  std::string password = "old", error, warning;
  const std::string at = "t.conf:7: password_file ";
  struct SCase {
    const char* content;
    mode_t mode;
    const char* password;  // nullptr: refused
    bool warns;
  };
  // A line ending of \r\n is dropped whole, and a file without a line end still gives its text.
  // Mode 0640 lets the group read without a warning; 0644 adds the read bit for others, which
  // brings the warning but still yields the password.
  for (const SCase& c :
       {SCase{"s3cr3t\nsecond line\n", 0600, "s3cr3t", false},
        SCase{"s3cr3t\r\n", 0640, "s3cr3t", false}, SCase{"no line end", 0644, "no line end", true},
        SCase{"\nsecond line\n", 0600, nullptr, false}}) {
    SCOPED_TRACE(c.content);
    // The temporary stream closes at the end of the statement, so the content is on file before it
    // is read. Opening it also truncates what the previous case wrote.
    std::ofstream(mqtt.passwordfile) << c.content;
    // The mode is set explicitly because a new file's mode depends on the umask, and an existing
    // file keeps the mode of the case before.
    chmod(mqtt.passwordfile.c_str(), c.mode);
    EXPECT_EQ(ReadMqttPassword(mqtt, "t.conf", password, error, warning), c.password != nullptr);
    if (c.password) {
      EXPECT_EQ(password, c.password);
      EXPECT_EQ(warning, c.warns ? at + mqtt.passwordfile + " can be read by every user" : "");
    } else {
      EXPECT_EQ(error, at + mqtt.passwordfile + " has an empty first line");
    }
  }
  mqtt.passwordfile = dir.Path() + "/missing";
  EXPECT_FALSE(ReadMqttPassword(mqtt, "t.conf", password, error, warning));
  EXPECT_EQ(error, at + "cannot read " + mqtt.passwordfile + ": No such file or directory");
  // Having no password file is not an error: the call succeeds and replaces whatever password held
  // with an empty one.
  mqtt.passwordfile.clear();
  EXPECT_TRUE(ReadMqttPassword(mqtt, "t.conf", password, error, warning));
  EXPECT_EQ(password, "");
}

TEST(MqttConfig, ABrokerHostThatDoesNotResolveIsAWarning) {
  // A label longer than 63 characters fails in the resolver itself: no query leaves the machine.
  const std::string unresolvable = std::string(64, 'a') + ".invalid";
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(REST, "t.conf", config, error));
  // Without an [mqtt] section there is no host to look up, so no warning results.
  EXPECT_EQ(MqttHostWarning(config, "t.conf"), "");
  for (const std::string host : {"localhost", "127.0.0.1", "[::1]"}) {
    ASSERT_TRUE(ParseConfig("[mqtt]\nbroker = " + host + "\n" REST, "t.conf", config, error));
    EXPECT_EQ(MqttHostWarning(config, "t.conf"), "") << host;
  }
  ASSERT_TRUE(
      ParseConfig("[mqtt]\nbroker = " + unresolvable + ":1884\n" REST, "t.conf", config, error));
  // The warning names the broker's line, 2, and the host without its port. Just the beginning is
  // compared, as the reason after the last colon is the resolver's own wording, which differs
  // between systems.
  const std::string warning = MqttHostWarning(config, "t.conf");
  EXPECT_EQ(warning.rfind("t.conf:2: cannot resolve broker host " + unresolvable + ": ", 0), 0u)
      << warning;
}

}  // namespace
