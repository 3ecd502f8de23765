/*
 * Checks the configuration reader from text to finished SConfig, and the steps that run after
 * parsing. Good texts go through ParseConfig and have their fields compared; faulty ones run
 * through shared tables that expect the exact message with file name and line. What touches the
 * system is called separately, on the parsed config or by path: ReadControlToken, ReadConfigFile,
 * CheckListenHost and CheckWebHost. Macros supply complete output, light and layout sections, so
 * adding a line to one shifts the line numbers the tables expect. The last tables call
 * ParseListenAddress and LocalSocketPath directly, without a config.
 */
#include "config/config.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "config/addresses.h"
#include "config/builtinconfig.h"
#include "config/layout.h"
#include "rigconfig.h"
#include "tempdir.h"

namespace {

const char kValid[] = R"(# a comment
; another
[daemon]
listen = [::1]:0
silence = 0.25
fade = 0
clients = 3

[light b]
output = strip
leds = 2-5
hscan = 0.5 1
vscan = 0 .5

[output strip]
type = text
leds = 6
order = grb
gamma = 2.2
rate = 50
file = -

[light a]
output = strip
leds = 0
hscan = 0 0.5
vscan = 0.5 1
)";

TEST(ConfigTest, ParsesEveryKey) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(kValid, "t.conf", config, error)) << error;
  EXPECT_EQ(config.daemon.listenhost, "::1");
  // The brackets around ::1 are taken off the stored host, and port 0 is accepted.
  EXPECT_EQ(config.daemon.listenport, 0);
  EXPECT_DOUBLE_EQ(config.daemon.silence, 0.25);
  EXPECT_DOUBLE_EQ(config.daemon.fade, 0.0);
  EXPECT_EQ(config.daemon.clients, 3);

  ASSERT_EQ(config.outputs.size(), 1u);
  const SOutputConfig& out = config.outputs[0];
  EXPECT_EQ(out.name, "strip");
  EXPECT_EQ(out.line, 15);
  EXPECT_EQ(out.type.value, "text");
  EXPECT_EQ(out.type.line, 16);
  EXPECT_EQ(out.leds, 6);
  EXPECT_EQ(out.order, "grb");
  EXPECT_DOUBLE_EQ(out.gamma, 2.2);
  EXPECT_DOUBLE_EQ(out.rate, 50.0);
  // Only the type's own keys stay for the output.
  ASSERT_EQ(out.keys.size(), 1u);
  EXPECT_EQ(out.keys.at("file").value, "-");
  EXPECT_EQ(out.keys.at("file").line, 21);

  // Lights keep file order, and may name an output defined after them.
  ASSERT_EQ(config.lights->size(), 2u);
  const SLightConfig& b = (*config.lights)[0];
  EXPECT_EQ(b.name, "b");
  // The light keeps an index into config.outputs, not the name, so it can be settled only once
  // strip's section has been read, six lines below light b.
  EXPECT_EQ(b.output, 0u);
  EXPECT_EQ(b.first, 2);
  EXPECT_EQ(b.last, 5);
  EXPECT_DOUBLE_EQ(b.hstart, 0.5);
  EXPECT_DOUBLE_EQ(b.hend, 1.0);
  EXPECT_DOUBLE_EQ(b.vend, 0.5);
  EXPECT_EQ((*config.lights)[1].name, "a");
  // A lone index fills both ends of the range: leds = 0 gives first 0 and last 0, where 2-5 gives
  // 2 and 5.
  EXPECT_EQ((*config.lights)[1].first, 0);
  EXPECT_EQ((*config.lights)[1].last, 0);
}

// A carriage return before the line feed is dropped with the line end; the error table below has
// one in the middle of a value, refused as control character 0x0d. The text has no [daemon]
// section and just the required keys of an output and a light, so the values checked are the
// defaults.
TEST(ConfigTest, DefaultsAndCrLf) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("[output o]\r\ntype = term\r\nleds = 1\r\n[light l]\r\noutput = o\r\n"
                  "leds = 0\r\nhscan = 0 1\r\nvscan = 0 1\r\n",
                  "t.conf", config, error))
      << error;
  EXPECT_EQ(config.daemon.listenhost, "127.0.0.1");
  EXPECT_EQ(config.daemon.listenport, 19820);
  EXPECT_DOUBLE_EQ(config.daemon.silence, 5.0);
  EXPECT_EQ(config.daemon.clients, 64);
  EXPECT_EQ(config.outputs[0].order, "rgb");
  EXPECT_DOUBLE_EQ(config.outputs[0].gamma, 1.0);
  EXPECT_DOUBLE_EQ(config.outputs[0].rate, 0.0);
}

TEST(ConfigTest, WebTakesAnAddressOrOff) {
  const std::string rest =
      "[output o]\ntype = term\nleds = 1\n[light l]\noutput = o\n"
      "leds = 0\nhscan = 0 1\nvscan = 0 1\n";
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(rest, "t.conf", config, error)) << error;
  EXPECT_TRUE(config.daemon.web);
  EXPECT_EQ(config.daemon.webhost, "127.0.0.1");
  EXPECT_EQ(config.daemon.webport, 19821);
  ASSERT_TRUE(ParseConfig("[daemon]\nweb = [::1]:0\n" + rest, "t.conf", config, error)) << error;
  EXPECT_TRUE(config.daemon.web);
  EXPECT_EQ(config.daemon.webhost, "::1");
  EXPECT_EQ(config.daemon.webport, 0);
  ASSERT_TRUE(ParseConfig("[daemon]\nweb = off\n" + rest, "t.conf", config, error)) << error;
  EXPECT_FALSE(config.daemon.web);
}

// The built-in text goes through the same ParseConfig as a file, so a mistake in it shows up here.
// Its 16 lights must map to LEDs 0 to 15 in the order they are given.
TEST(ConfigTest, BuiltInDefaultFramesTheScreen) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(DefaultConfigText(), "built-in", config, error)) << error;
  EXPECT_EQ(config.daemon.listenhost, "127.0.0.1");
  EXPECT_EQ(config.daemon.listenport, 19820);
  ASSERT_EQ(config.outputs.size(), 1u);
  EXPECT_EQ(config.outputs[0].type.value, "term");
  ASSERT_EQ(config.lights->size(), 16u);
  for (size_t i = 0; i < config.lights->size(); i++) {
    const SLightConfig& l = (*config.lights)[i];
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.first, static_cast<int>(i));
    // Every light touches an edge and leaves the middle of the screen alone.
    EXPECT_TRUE(l.hstart == 0.0 || l.hend == 1.0 || l.vstart == 0.0 || l.vend == 1.0);
    // The screen centre (0.5, 0.5) may not lie strictly inside a light's region. A light that ends
    // exactly at 0.5 passes, since the comparisons exclude the border.
    EXPECT_FALSE(l.hstart < 0.5 && l.hend > 0.5 && l.vstart < 0.5 && l.vend > 0.5);
  }
}

// A faulty file and the whole message it must give. One message is expected per text, so a second
// fault in it would make the result depend on the order of the checks.
struct SConfigError {
  std::string text;
  std::string error;
};

// Complete sections to build faulty files from.
#define OUTPUT "[output o]\ntype = text\nleds = 4\n"
#define LIGHT "[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n"
// Shared by the three order cases, which differ in their fault: rgg repeats a colour, rgbww has
// five letters, and RGB is in capitals.
#define ORDER_ERROR                                                                         \
  "order must be r, g and b in the device's order, such as rgb or grb, or with w for RGBW " \
  "strips, such as grbw or wrgb"

// googletest prints the parameter of a failing case through this, so the report shows the expected
// message instead of the raw bytes of the struct.
void PrintTo(const SConfigError& e, std::ostream* out) { *out << e.error; }

TEST(ConfigTest, AllowAndWebAllowTakeNetworksInsteadOfTheDefault) {
  const std::string rest =
      "[output o]\ntype = term\nleds = 1\n[light l]\noutput = o\n"
      "leds = 0\nhscan = 0 1\nvscan = 0 1\n";
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  // Fills the one peer again for each call, so the lambda captures it by reference. The family is
  // fixed to AF_INET, so address must be dotted IPv4.
  const auto allows = [&](const CAllowList& list, const char* address) {
    inet_pton(AF_INET, address, &peer.sin_addr);
    return list.Allows(reinterpret_cast<const sockaddr*>(&peer));
  };
  // The daemon text goes below [daemon] and may be empty or span two lines; allow and weballow say
  // whether address must pass each list.
  struct SCase {
    const char* daemon;
    const char* address;
    bool allow, weballow;
  };
  // web_allow is allow unless given.
  for (const SCase& c :
       {SCase{"", "127.0.0.1", true, true}, SCase{"", "192.168.7.7", true, true},
        SCase{"", "8.8.8.8", false, false},
        SCase{"allow = 8.8.8.0/24 fd00::/8", "127.0.0.1", false, false},
        SCase{"allow = 8.8.8.0/24 fd00::/8", "8.8.8.8", true, true},
        SCase{"web_allow = 127.0.0.1", "127.0.0.1", true, true},
        SCase{"web_allow = 127.0.0.1", "192.168.7.7", true, false},
        SCase{"allow = 10.0.0.1\nweb_allow = 10.0.0.2", "10.0.0.2", false, true}}) {
    // A fresh config per case, so no list can carry over from the case before.
    SConfig config;
    std::string error;
    ASSERT_TRUE(
        ParseConfig(std::string("[daemon]\n") + c.daemon + "\n" + rest, "t.conf", config, error))
        << error;
    EXPECT_EQ(allows(config.daemon.allow, c.address), c.allow) << c.daemon << " " << c.address;
    EXPECT_EQ(allows(config.daemon.weballow, c.address), c.weballow)
        << c.daemon << " " << c.address;
  }
}

// ParseConfig takes the path of the token file without opening it; ReadControlToken does that
// later. So one parsed config serves while the file goes through its states: missing, four faulty
// contents and a good token. Each call reads the file anew.
TEST(ConfigTest, ControlNetworksAndTheTokenFile) {
  const std::string rest = OUTPUT LIGHT;
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  inet_pton(AF_INET, "192.168.1.9", &peer.sin_addr);
  const sockaddr* address = reinterpret_cast<const sockaddr*>(&peer);
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(rest, "t.conf", config, error)) << error;
  // Nobody beyond loopback by default, nor with an empty list; no token to read.
  EXPECT_FALSE(config.daemon.control.Allows(address));
  EXPECT_TRUE(ReadControlToken(config, "t.conf", error)) << error;
  EXPECT_EQ(config.daemon.token, "");
  // An empty control list is valid, where an empty allow is an error in the table below.
  ASSERT_TRUE(ParseConfig("[daemon]\ncontrol =\n" + rest, "t.conf", config, error)) << error;
  EXPECT_FALSE(config.daemon.control.Allows(address));

  CTempDir dir;
  const std::string token = dir.Path() + "/token";
  ASSERT_TRUE(ParseConfig("[daemon]\ncontrol = 192.168.1.0/24\ncontrol_token = " + token +
                              "\nstate = /var/lib/tiravaned/state\n" + rest,
                          "t.conf", config, error))
      << error;
  EXPECT_TRUE(config.daemon.control.Allows(address));
  EXPECT_EQ(config.daemon.statepath, "/var/lib/tiravaned/state");
  // The token file has not been written yet. ParseConfig passed all the same, so the missing file
  // comes to light here, with the system's own reason after the path.
  EXPECT_FALSE(ReadControlToken(config, "t.conf", error));
  EXPECT_EQ(error, "t.conf:3: control_token: cannot read " + token + ": No such file or directory");
  const std::string bad = "t.conf:3: control_token: " + token +
                          " must hold the token on its first line: 1 to 1024 printable "
                          "characters, no blanks";
  // Four ways to miss the rule: an empty file, a blank first line with the token on the second, a
  // blank inside the token, and 1025 characters, one more than the limit.
  for (const std::string& text : {std::string(""), std::string("\nsecret\n"),
                                  std::string("two words\n"), std::string(1025, 'x')}) {
    // The unnamed stream closes at the end of the statement, so the text is in the file before
    // ReadControlToken opens it. trunc drops what the previous round wrote.
    std::ofstream(token, std::ios::trunc) << text;
    EXPECT_FALSE(ReadControlToken(config, "t.conf", error));
    // The error names the file, never what it holds.
    EXPECT_EQ(error, bad);
  }
  // Blanks around the token and the carriage return are trimmed, and the second line is ignored,
  // so a file with either kind of line end gives the same token.
  std::ofstream(token, std::ios::trunc) << "  s3cret-t0ken \r\nignored\n";
  ASSERT_TRUE(ReadControlToken(config, "t.conf", error)) << error;
  EXPECT_EQ(config.daemon.token, "s3cret-t0ken");
}

class ConfigErrorTest : public testing::TestWithParam<SConfigError> {};

// The comparison takes in the whole message. A key with a bad value is named at its own line, a
// missing key at the line of its section header, and a missing section with the file name alone. A
// light that names an unknown output is reported at its output key, not at its header.
TEST_P(ConfigErrorTest, NamesFileAndLine) {
  SConfig config;
  std::string error;
  EXPECT_FALSE(ParseConfig(GetParam().text, "bad.conf", config, error));
  EXPECT_EQ(error, GetParam().error);
}

using namespace std::string_literals;

// Several cases sit one step past a limit. The slash and 107 letters make a socket path of 108
// bytes, port 65536 is one above the top, and leds = 2-4 reaches index 4 of an output whose four
// LEDs end at 3. ::1:80 fails because an IPv6 address needs brackets before the port. The case
// with a NUL uses the s suffix, since a std::string built from a plain literal would stop at the
// NUL and lose the rest. out/x and out/./x count as one file, so the second output may not write
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigErrorTest,
    testing::Values(
        SConfigError{"key = 1\n" OUTPUT LIGHT, "bad.conf:1: key key before any section"},
        SConfigError{"[daemon\n" OUTPUT LIGHT, "bad.conf:1: expected [SECTION] or [SECTION NAME]"},
        SConfigError{
            "[lamp x]\n" OUTPUT LIGHT,
            "bad.conf:1: unknown section [lamp x]: expected [daemon], [mqtt], [output NAME], "
            "[light NAME] or "
            "[layout NAME]"},
        SConfigError{
            "[output]\n" OUTPUT LIGHT,
            "bad.conf:1: unknown section [output]: expected [daemon], [mqtt], [output NAME], "
            "[light NAME] or "
            "[layout NAME]"},
        SConfigError{"[daemon]\n[daemon]\n" OUTPUT LIGHT, "bad.conf:2: second [daemon] section"},
        SConfigError{"[daemon]\nlisten\n" OUTPUT LIGHT, "bad.conf:2: expected KEY = VALUE"},
        SConfigError{"[daemon]\n= 3\n" OUTPUT LIGHT, "bad.conf:2: expected KEY = VALUE"},
        SConfigError{"[daemon]\nfade = 1\nfade = 2\n" OUTPUT LIGHT,
                     "bad.conf:3: key fade given twice"},
        SConfigError{"[daemon]\ncolour = red\n" OUTPUT LIGHT,
                     "bad.conf:2: unknown key colour in [daemon]"},
        SConfigError{"[daemon]\nlisten = 127.0.0.1\n" OUTPUT LIGHT,
                     "bad.conf:2: listen must be ADDRESS:PORT, the port 0 to 65535"},
        SConfigError{"[daemon]\nlisten = 127.0.0.1:65536\n" OUTPUT LIGHT,
                     "bad.conf:2: listen must be ADDRESS:PORT, the port 0 to 65535"},
        SConfigError{"[daemon]\nlisten = ::1:80\n" OUTPUT LIGHT,
                     "bad.conf:2: listen must be ADDRESS:PORT, the port 0 to 65535"},
        SConfigError{"[daemon]\nsocket = run/tiravaned.sock\n" OUTPUT LIGHT,
                     "bad.conf:2: socket must be auto, off or an absolute path of at most 107 "
                     "bytes"},
        SConfigError{"[daemon]\nsocket = /" + std::string(107, 'a') + "\n" OUTPUT LIGHT,
                     "bad.conf:2: socket must be auto, off or an absolute path of at most 107 "
                     "bytes"},
        SConfigError{"[daemon]\nsilence = 0\n" OUTPUT LIGHT,
                     "bad.conf:2: silence must be seconds above 0, at most 3600"},
        SConfigError{"[daemon]\nsilence = nan\n" OUTPUT LIGHT,
                     "bad.conf:2: silence must be seconds above 0, at most 3600"},
        SConfigError{"[daemon]\nfade = -1\n" OUTPUT LIGHT,
                     "bad.conf:2: fade must be seconds 0 to 3600"},
        SConfigError{"[daemon]\nfade = 1e3\n" OUTPUT LIGHT,
                     "bad.conf:2: fade must be seconds 0 to 3600"},
        SConfigError{"[daemon]\nclients = 0\n" OUTPUT LIGHT,
                     "bad.conf:2: clients must be a whole number 1 to 1024"},
        SConfigError{"[daemon]\nallow = 10.0.0.0/8 10.0.0.0/33\n" OUTPUT LIGHT,
                     "bad.conf:2: allow: 10.0.0.0/33 is not a network: expected ADDRESS/BITS, "
                     "such as 192.168.1.0/24 or fd00::/8"},
        SConfigError{"[daemon]\nallow =\n" OUTPUT LIGHT,
                     "bad.conf:2: allow needs at least one network"},
        SConfigError{"[daemon]\nallow = ::ffff:10.0.0.0/8\n" OUTPUT LIGHT,
                     "bad.conf:2: allow: ::ffff:10.0.0.0/8 would admit nobody: an IPv4-mapped "
                     "network needs 96 bits or more, or write it as IPv4 (::ffff:10.0.0.0/104 is "
                     "10.0.0.0/8)"},
        // A control character anywhere, a NUL that would cut a value short included.
        SConfigError{"[daemon]\nallow = 127.0.0.1\0junk/8\n"s + OUTPUT LIGHT,
                     "bad.conf:2: control character 0x00 in the line"},
        SConfigError{"[daemon]\n# \x1b[31mred\n" OUTPUT LIGHT,
                     "bad.conf:2: control character 0x1b in the line"},
        SConfigError{"[daemon]\nfade = 1\r2\n" OUTPUT LIGHT,
                     "bad.conf:2: control character 0x0d in the line"},
        SConfigError{"[daemon]\nfade\x7f = 1\n" OUTPUT LIGHT,
                     "bad.conf:2: control character 0x7f in the line"},
        SConfigError{"[daemon]\nweb_allow = 10.0.0.0/8 10.0.0.0/33\n" OUTPUT LIGHT,
                     "bad.conf:2: web_allow: 10.0.0.0/33 is not a network: expected "
                     "ADDRESS/BITS, such as 192.168.1.0/24 or fd00::/8"},
        SConfigError{"[daemon]\nweb = on\n" OUTPUT LIGHT,
                     "bad.conf:2: web must be ADDRESS:PORT, the port 0 to 65535, or off"},
        SConfigError{"[daemon]\nweb = 127.0.0.1:80000\n" OUTPUT LIGHT,
                     "bad.conf:2: web must be ADDRESS:PORT, the port 0 to 65535, or off"},
        SConfigError{"[daemon]\ncontrol = 10.0.0.0/8 nowhere\n" OUTPUT LIGHT,
                     "bad.conf:2: control: nowhere is not a network: expected ADDRESS/BITS, "
                     "such as 192.168.1.0/24 or fd00::/8"},
        SConfigError{"[daemon]\ncontrol_token =\n" OUTPUT LIGHT,
                     "bad.conf:2: control_token must be the path of a file"},
        SConfigError{"[daemon]\nstate =\n" OUTPUT LIGHT,
                     "bad.conf:2: state must be the path of a file"},
        SConfigError{"[daemon]\nstate = /var/lib/tiravaned/\n" OUTPUT LIGHT,
                     "bad.conf:2: state must be the path of a file"},
        SConfigError{"[output o]\nleds = 4\n" LIGHT, "bad.conf:1: [output o] needs type"},
        SConfigError{"[output o]\ntype = text\n" LIGHT, "bad.conf:1: [output o] needs leds"},
        SConfigError{"[output o]\ntype = text\nleds = 0\n" LIGHT,
                     "bad.conf:3: leds must be a whole number 1 to 65536"},
        SConfigError{"[output o]\ntype = text\nleds = 4x\n" LIGHT,
                     "bad.conf:3: leds must be a whole number 1 to 65536"},
        SConfigError{"[output o]\ntype = text\nleds = 4\norder = rgg\n" LIGHT,
                     "bad.conf:4: " ORDER_ERROR},
        SConfigError{"[output o]\ntype = text\nleds = 4\norder = rgbww\n" LIGHT,
                     "bad.conf:4: " ORDER_ERROR},
        SConfigError{"[output o]\ntype = text\nleds = 4\norder = RGB\n" LIGHT,
                     "bad.conf:4: " ORDER_ERROR},
        SConfigError{"[output o]\ntype = text\nleds = 4\ngamma = 0\n" LIGHT,
                     "bad.conf:4: gamma must be a number 0.1 to 10"},
        SConfigError{"[output o]\ntype = text\nleds = 4\nrate = fast\n" LIGHT,
                     "bad.conf:4: rate must be frames per second 0 to 10000, 0 for no limit"},
        SConfigError{OUTPUT OUTPUT LIGHT, "bad.conf:4: output o given twice"},
        SConfigError{OUTPUT "[light a b]\n",
                     "bad.conf:4: unknown section [light a b]: expected "
                     "[daemon], [mqtt], [output NAME], [light NAME] or [layout NAME]"},
        SConfigError{OUTPUT LIGHT LIGHT, "bad.conf:9: light l given twice"},
        SConfigError{OUTPUT "[light l]\nleds = 0\nhscan = 0 1\nvscan = 0 1\n",
                     "bad.conf:4: [light l] needs output"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 0\nvscan = 0 1\n",
                     "bad.conf:4: [light l] needs hscan"},
        SConfigError{OUTPUT "[light l]\noutput = x\nleds = 0\nhscan = 0 1\nvscan = 0 1\n",
                     "bad.conf:5: no output named x"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 2-4\nhscan = 0 1\nvscan = 0 1\n",
                     "bad.conf:6: LED 4 is outside output o with 4 LEDs"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 3-2\nhscan = 0 1\nvscan = 0 1\n",
                     "bad.conf:6: leds must be an LED index or FIRST-LAST, from 0"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = -1\nhscan = 0 1\nvscan = 0 1\n",
                     "bad.conf:6: leds must be an LED index or FIRST-LAST, from 0"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 0\nhscan = 0.5 0.5\nvscan = 0 1\n",
                     "bad.conf:7: hscan must be START END, fractions 0 to 1, START below END"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 0\nhscan = 0 1.5\nvscan = 0 1\n",
                     "bad.conf:7: hscan must be START END, fractions 0 to 1, START below END"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1 1\n",
                     "bad.conf:8: vscan must be START END, fractions 0 to 1, START below END"},
        SConfigError{OUTPUT "[light l]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\nuse = 1\n",
                     "bad.conf:9: unknown key use in [light l]"},
        SConfigError{OUTPUT "[light l]\noutput = o\nled = 0\nhscan = 0 1\nvscan = 0 1\n",
                     "bad.conf:6: unknown key led in [light l]"},
        SConfigError{"[output o]\ntype =\nleds = 4\n" LIGHT, "bad.conf:2: type must not be empty"},
        SConfigError{"[output a]\ntype = text\nleds = 4\nfile = out/x\n[output b]\ntype = text\n"
                     "leds = 4\nfile = out/./x\n" LIGHT,
                     "bad.conf:8: output a writes out/./x already"},
        SConfigError{LIGHT, "bad.conf: no [output NAME] section"},
        SConfigError{OUTPUT, "bad.conf: no [light NAME] or [layout NAME] section"},
        SConfigError{"", "bad.conf: no [output NAME] section"}));

// A layout on output o (4 LEDs) from line 4: "[layout r]", "output = o", then the keys given.
#define LAYOUT(keys) OUTPUT "[layout r]\noutput = o\n" keys

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConfigErrorTest,
    testing::Values(
        SConfigError{LAYOUT("top = 2\nlef = 1\n"), "bad.conf:7: unknown key lef in [layout r]"},
        SConfigError{OUTPUT "[layout r]\ntop = 2\n", "bad.conf:4: [layout r] needs output"},
        SConfigError{OUTPUT "[layout r]\noutput = x\ntop = 2\n", "bad.conf:5: no output named x"},
        SConfigError{LAYOUT("top = 0\n"),
                     "bad.conf:4: [layout r] needs LEDs on at least one side: top, right, bottom "
                     "or left"},
        SConfigError{LAYOUT("gap = 2\n"),
                     "bad.conf:4: [layout r] needs LEDs on at least one side: top, right, bottom "
                     "or left"},
        SConfigError{LAYOUT("left = -1\n"), "bad.conf:6: left must be a whole number 0 to 65536"},
        SConfigError{LAYOUT("top = 2\noffset = 2\n"),
                     "bad.conf:7: offset must be a whole number 0 to 1, below the layout's 2 LEDs"},
        SConfigError{LAYOUT("top = 2\ndepth = 0\n"),
                     "bad.conf:7: depth must be a fraction above 0, at most 0.5"},
        SConfigError{LAYOUT("top = 2\ndepth = 0.6\n"),
                     "bad.conf:7: depth must be a fraction above 0, at most 0.5"},
        SConfigError{LAYOUT("area = 0 1 0\ntop = 2\n"),
                     "bad.conf:6: area must be HSTART HEND VSTART VEND, fractions 0 to 1, starts "
                     "below ends"},
        SConfigError{LAYOUT("area = 0.5 0.5 0 1\ntop = 2\n"),
                     "bad.conf:6: area must be HSTART HEND VSTART VEND, fractions 0 to 1, starts "
                     "below ends"},
        SConfigError{LAYOUT("area = 0 1 1 0\ntop = 2\n"),
                     "bad.conf:6: area must be HSTART HEND VSTART VEND, fractions 0 to 1, starts "
                     "below ends"},
        SConfigError{LAYOUT("area = 0 1.5 0 1\ntop = 2\n"),
                     "bad.conf:6: area must be HSTART HEND VSTART VEND, fractions 0 to 1, starts "
                     "below ends"},
        SConfigError{LAYOUT("area = 0.9999999999999999 1 0 1\ntop = 2\n"),
                     "bad.conf:4: [layout r] has too many LEDs for its area"},
        SConfigError{LAYOUT("top = 5\n"),
                     "bad.conf:4: layout r sets LEDs 0-4, outside output o with 4 LEDs"},
        SConfigError{LAYOUT("top = 3\nfirst = 2\n"),
                     "bad.conf:7: layout r sets LEDs 2-4, outside output o with 4 LEDs"},
        SConfigError{LAYOUT("top = 1\nfirst = -1\n"),
                     "bad.conf:7: first must be an LED index 0 to 65535"},
        SConfigError{LAYOUT("top = 1\nstart = centre\n"),
                     "bad.conf:7: start must be top-left, top-right, bottom-right or bottom-left"},
        SConfigError{LAYOUT("top = 1\ndirection = left\n"),
                     "bad.conf:7: direction must be clockwise or counterclockwise"},
        SConfigError{LAYOUT("shape = ring\ntop = 1\n"), "bad.conf:6: shape must be frame or grid"},
        SConfigError{LAYOUT("top = 2\ncolumns = 2\n"),
                     "bad.conf:7: columns is a key of grid layouts, and this one is a frame"},
        SConfigError{LAYOUT("shape = grid\ncolumns = 2\nrows = 2\ndepth = 0.2\n"),
                     "bad.conf:9: depth is a key of frame layouts, and this one is a grid"},
        SConfigError{LAYOUT("shape = grid\ncolumns = 2\n"), "bad.conf:4: [layout r] needs rows"},
        SConfigError{LAYOUT("shape = grid\ncolumns = 0\nrows = 1\n"),
                     "bad.conf:7: columns must be a whole number 1 to 65536"},
        SConfigError{LAYOUT("shape = grid\ncolumns = 300\nrows = 300\n"),
                     "bad.conf:8: columns times rows must be at most 65536 LEDs"},
        SConfigError{LAYOUT("top = 40000\nbottom = 40000\n"),
                     "bad.conf:4: [layout r] has 80000 LEDs, more than the 65536 of any output"},
        SConfigError{LAYOUT("shape = grid\ncolumns = 256\nrows = 256\n") "[layout s]\noutput = o\n"
                                                                         "top = 1\n",
                     "bad.conf:9: more than 65536 lights in all"},
        SConfigError{LAYOUT("shape = grid\ncolumns = 2\nrows = 2\nserpentine = maybe\n"),
                     "bad.conf:9: serpentine must be on or off"},
        SConfigError{OUTPUT "[light r-2]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n"
                            "[layout r]\noutput = o\ntop = 2\n",
                     "bad.conf:9: layout r makes light r-2, given before at line 4"},
        // Of several lights given before, the one the layout makes first is named.
        SConfigError{OUTPUT "[light r-3]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n"
                            "[light r-1]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n"
                            "[layout r]\noutput = o\ntop = 4\n",
                     "bad.conf:14: layout r makes light r-1, given before at line 9"},
        SConfigError{LAYOUT("top = 2\n") "[light r-1]\noutput = o\nleds = 0\nhscan = 0 1\n"
                                         "vscan = 0 1\n",
                     "bad.conf:7: light r-1 given twice: layout r at line 4 makes it"},
        SConfigError{LAYOUT("top = 2\n") "[layout r]\noutput = o\ntop = 2\nfirst = 2\n",
                     "bad.conf:7: layout r makes light r-1, given before at line 4"},
        SConfigError{OUTPUT "[layout " + std::string(63, 'n') + "]\noutput = o\ntop = 1\n",
                     "bad.conf:4: the light names " + std::string(63, 'n') + "-1 to " +
                         std::string(63, 'n') + "-1 must have at most 64 characters"}));

// RIG_LAYOUT adds the layout named rig on this output. It fills the 100 LEDs exactly: the test
// below expects one light per LED, and a longer layout would fail to parse as outside the output.
const char kRig[] = "[output wall]\ntype = text\nleds = 100\n\n" RIG_LAYOUT;

TEST(LayoutConfigTest, TheRigRunsClockwiseFromTheBottomCentre) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(kRig, "rig.conf", config, error)) << error;
  ASSERT_EQ(config.lights->size(), 100u);
  for (size_t i = 0; i < config.lights->size(); i++) {
    // Light names count from 1 and LEDs from 0, so rig-1 sets LED 0 and rig-100 sets LED 99.
    EXPECT_EQ((*config.lights)[i].name, "rig-" + std::to_string(i + 1));
    EXPECT_EQ((*config.lights)[i].first, int(i));
    EXPECT_EQ((*config.lights)[i].last, int(i));
    EXPECT_EQ((*config.lights)[i].output, 0u);
  }
  // Sample points along the strip with the screen region each must have. The order is 16 LEDs to
  // the left corner (0-15), 18 up the left (16-33), 32 along the top (34-65), 18 down the right
  // (66-83) and 16 back to the centre (84-99), 100 together. The LEDs split a side evenly, in
  // 32nds across and 18ths down, and reach 0.1 into the screen. Corners are covered twice, by the
  // last LED of one side and the first of the next, such as 33 and 34 at the top left.
  struct SLandmark {
    int led;
    SRegion region;
  } landmarks[] = {
      {0, {15 / 32.0, 16 / 32.0, 0.9, 1}},   // bottom, just left of the centre
      {15, {0, 1 / 32.0, 0.9, 1}},           // bottom left corner
      {16, {0, 0.1, 17 / 18.0, 1}},          // up the left side
      {33, {0, 0.1, 0, 1 / 18.0}},           // top of the left side
      {34, {0, 1 / 32.0, 0, 0.1}},           // along the top
      {65, {31 / 32.0, 1, 0, 0.1}},          // top right corner
      {66, {0.9, 1, 0, 1 / 18.0}},           // down the right side
      {83, {0.9, 1, 17 / 18.0, 1}},          // bottom of the right side
      {84, {31 / 32.0, 1, 0.9, 1}},          // bottom right corner
      {99, {16 / 32.0, 17 / 32.0, 0.9, 1}},  // back at the centre
  };
  for (const SLandmark& l : landmarks) {
    SCOPED_TRACE("LED " + std::to_string(l.led));
    const SLightConfig& light = (*config.lights)[l.led];
    // EXPECT_DOUBLE_EQ allows four units in the last place, which leaves room for a bound such as
    // 17 / 18.0 that the layout computes by another route.
    EXPECT_DOUBLE_EQ(light.hstart, l.region.hstart);
    EXPECT_DOUBLE_EQ(light.hend, l.region.hend);
    EXPECT_DOUBLE_EQ(light.vstart, l.region.vstart);
    EXPECT_DOUBLE_EQ(light.vend, l.region.vend);
  }
}

// The spellings docs/config.md gives for a strip that starts at the bottom centre: the same LED
// positions as the rig, or their mirror image.
TEST(LayoutConfigTest, TheDocumentedSpellingsOfTheBottomCentreStrip) {
  SConfig rig;
  std::string error;
  ASSERT_TRUE(ParseConfig(kRig, "rig.conf", rig, error)) << error;
  // The sides add up to 32 + 18 + 32 + 18 = 100 and are shared by the spellings, which therefore
  // differ in start, direction and offset alone.
  const std::string sides = "top = 32\nright = 18\nbottom = 32\nleft = 18\n";
  // The offset counts the LEDs passed over from the start corner along the direction. Clockwise
  // from the bottom right, 16 LEDs cover half of the bottom side and end at its centre. Clockwise
  // from the bottom left, the left, top and right sides and half of the bottom come first: 18 + 32
  // + 18 + 16 = 84. Counterclockwise from the bottom left, 16 LEDs reach the centre from the other
  // side, so the strip runs on to the right and the result is the rig flipped left to right.
  struct SSpelling {
    std::string keys;
    bool mirrored;
  } spellings[] = {
      {"start = bottom-right\noffset = 16\n", false},
      {"start = bottom-left\noffset = 84\n", false},
      {"start = bottom-left\ndirection = counterclockwise\noffset = 16\n", true},
  };
  for (const SSpelling& s : spellings) {
    SCOPED_TRACE(s.keys);
    SConfig config;
    ASSERT_TRUE(ParseConfig(
        "[output wall]\ntype = text\nleds = 100\n[layout rig]\noutput = wall\n" + sides + s.keys,
        "t.conf", config, error))
        << error;
    ASSERT_EQ(config.lights->size(), rig.lights->size());
    for (size_t i = 0; i < rig.lights->size(); i++) {
      const SLightConfig &a = (*rig.lights)[i], &b = (*config.lights)[i];
      // Mirroring turns a span around: its right edge becomes the new left edge, so hstart is
      // compared with 1 - hend. LED 0 of the rig spans 15/32 to 16/32, and its mirror image 16/32
      // to 17/32. The vertical span stays as it is.
      EXPECT_DOUBLE_EQ(b.hstart, s.mirrored ? 1 - a.hend : a.hstart) << "LED " << i;
      EXPECT_DOUBLE_EQ(b.hend, s.mirrored ? 1 - a.hstart : a.hend) << "LED " << i;
      EXPECT_DOUBLE_EQ(b.vstart, a.vstart) << "LED " << i;
      EXPECT_DOUBLE_EQ(b.vend, a.vend) << "LED " << i;
    }
  }
}

// Names that only look like a layout's: a leading zero, a number past its lights, another
// layout's name with a dash in it.
TEST(LayoutConfigTest, NamesALayoutDoesNotMakeAreFree) {
  // Layout r with two LEDs makes r-1 and r-2, so neither r-02 nor r-3 clashes with it. Layout r-1
  // makes r-1-1 and r-1-2; its own name equals one of r's lights, which is no clash, since a
  // layout's name is not itself a light. The sections use separate LEDs of the eight: 4, 5, 0-1
  // and 2-3.
  const std::string text =
      "[output o]\ntype = text\nleds = 8\n"
      "[light r-02]\noutput = o\nleds = 4\nhscan = 0 1\nvscan = 0 1\n"
      "[light r-3]\noutput = o\nleds = 5\nhscan = 0 1\nvscan = 0 1\n"
      "[layout r]\noutput = o\ntop = 2\n"
      "[layout r-1]\noutput = o\nfirst = 2\ntop = 2\n";
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(text, "ok.conf", config, error)) << error;
  std::vector<std::string> names;
  for (const SLightConfig& light : *config.lights) names.push_back(light.name);
  // File order decides the sequence: the two single lights, then the lights of r, then those of
  // r-1.
  EXPECT_EQ(names, (std::vector<std::string>{"r-02", "r-3", "r-1", "r-2", "r-1-1", "r-1-2"}));
}

// The lights of a layout take their place between the lights written around it instead of going to
// the end. With first = 1 and two columns in one row, r-1 sets LED 1 and r-2 sets LED 2, whose
// region starts at 0.5, leaving LEDs 0 and 3 to a and b.
TEST(LayoutConfigTest, StandsWhereItsSectionStandsFromItsFirstLed) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(OUTPUT "[light a]\noutput = o\nleds = 0\nhscan = 0 1\nvscan = 0 1\n"
                                 "[layout r]\noutput = o\nfirst = 1\nshape = grid\ncolumns = 2\n"
                                 "rows = 1\n"
                                 "[light b]\noutput = o\nleds = 3\nhscan = 0 1\nvscan = 0 1\n",
                          "t.conf", config, error))
      << error;
  std::vector<std::string> names;
  for (const SLightConfig& light : *config.lights) names.push_back(light.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "r-1", "r-2", "b"}));
  EXPECT_EQ((*config.lights)[1].first, 1);
  EXPECT_EQ((*config.lights)[2].last, 2);
  EXPECT_EQ((*config.lights)[2].hstart, 0.5);
}

// The comments follow section headers and values, after a space or a tab. If one stayed part of
// its line, type would not equal text and the count 32 would no longer be a whole number, so the
// parse itself would fail.
TEST(ConfigTest, ACommentMayFollowAValueAfterABlank) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(
      ParseConfig("[output o]   # the strip\ntype = text\t# for the test\n"
                  "leds = 32 # the long side\nfile = a#b ;c\n"
                  "[layout r] #\noutput = o\ntop = 32  #  #\n",
                  "t.conf", config, error))
      << error;
  ASSERT_EQ(config.outputs.size(), 1u);
  EXPECT_EQ(config.outputs[0].leds, 32);
  EXPECT_EQ(config.outputs[0].type.value, "text");
  // Only a # after a blank starts a comment; a ; after a value is part of it.
  EXPECT_EQ(config.outputs[0].keys.at("file").value, "a#b ;c");
  // The line top = 32 has two hash signs behind it and still makes 32 lights, so the cut is at the
  // first hash after a blank, not the last.
  EXPECT_EQ(config.lights->size(), 32u);
}

// The error table refuses two outputs that write the same file, but - is exempt. The third output
// is there because LIGHT names o, and a file without any light is refused.
TEST(ConfigTest, TwoTextOutputsMayShareStandardOutput) {
  SConfig config;
  std::string error;
  EXPECT_TRUE(
      ParseConfig("[output a]\ntype = text\nleds = 4\nfile = -\n[output b]\ntype = text\n"
                  "leds = 4\nfile = -\n[output o]\ntype = text\nleds = 4\n" LIGHT,
                  "t.conf", config, error))
      << error;
}

// Nothing is parsed here: the files hold just # characters, and what counts is their size and
// kind. ReadConfigFile hands back the text and the error through its last two parameters.
TEST(ConfigFileTest, ReadsOnlyRegularFilesUpToOneMebibyte) {
  CTempDir folder;
  const std::string& dir = folder.Path();
  ASSERT_FALSE(dir.empty());
  // 1 << 20 is 1048576 bytes, the largest size that is read; one byte more is refused.
  std::ofstream(dir + "/limit.conf") << std::string(1 << 20, '#');
  std::ofstream(dir + "/over.conf") << std::string((1 << 20) + 1, '#');
  // No process writes to this FIFO, so a blocking open of it for reading would wait without end
  // and hang the test.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // /dev/zero never ends, yet reports a size of 0, so a check of the reported size alone would let
  // it through. It has to be told from a regular file by its kind, like the FIFO and the
  // directory. The missing file gives the system's own message instead.
  struct SCase {
    std::string path;
    std::string error;  // empty when the file is read
  } cases[] = {
      {dir + "/limit.conf", ""},
      {dir + "/over.conf", "cannot read " + dir + "/over.conf: larger than 1 MiB"},
      {"/dev/zero", "cannot read /dev/zero: not a regular file"},
      {dir + "/fifo", "cannot read " + dir + "/fifo: not a regular file"},
      {dir, "cannot read " + dir + ": not a regular file"},
      {dir + "/none.conf", "cannot read " + dir + "/none.conf: No such file or directory"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text = "unchanged", error;
    EXPECT_EQ(ReadConfigFile(c.path, text, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    // On failure text must stay as it was, and "unchanged" has nine characters. On success it
    // holds the full 1048576 bytes.
    EXPECT_EQ(text.size(), c.error.empty() ? size_t(1) << 20 : 9u);
  }
}

// A label longer than 63 characters fails in the resolver itself: no query leaves the machine.
const std::string kUnresolvable = std::string(64, 'a') + ".invalid";

// Both keys share one body, with the check for each picked by a function pointer. ParseConfig
// accepts a host name that does not resolve; CheckListenHost or CheckWebHost finds that out
// afterwards and names the line of the key.
TEST(ConfigFileTest, ListenAndWebHostNamesResolveAtLoad) {
  using FCheck = bool (*)(const SConfig&, const std::string&, std::string&);
  for (const auto& [key, check] : {std::pair<std::string, FCheck>{"listen", CheckListenHost},
                                   std::pair<std::string, FCheck>{"web", CheckWebHost}}) {
    // The list is made of const char*, which is why the last name goes in through c_str(). The *
    // is among the hosts that must pass, though it is no name to look up.
    for (const std::string host : {"localhost", "127.0.0.1", "::1", "*", kUnresolvable.c_str()}) {
      SCOPED_TRACE(key + " " + host);
      // A host with a colon needs brackets before the port, so ::1 becomes [::1]:0 in the text.
      const std::string address = host.find(':') == std::string::npos ? host : "[" + host + "]";
      SConfig config;
      std::string error;
      ASSERT_TRUE(
          ParseConfig("# " + key + "\n[daemon]\n" + key + " = " + address + ":0\n" OUTPUT LIGHT,
                      "t.conf", config, error))
          << error;
      const bool resolves = host != kUnresolvable;
      EXPECT_EQ(check(config, "t.conf", error), resolves);
      if (!resolves) {
        // rfind with start 0 tests for a prefix without searching further. The resolver's own
        // words follow the prefix and differ between systems, so they are not compared.
        EXPECT_EQ(error.rfind("t.conf:3: cannot resolve " + key + " host " + host + ": ", 0), 0u)
            << error;
      }
    }
  }
  // A view that is off has no host to look up.
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig("[daemon]\nweb = off\n" OUTPUT LIGHT, "t.conf", config, error)) << error;
  EXPECT_TRUE(CheckWebHost(config, "t.conf", error));
}

// The colour steps and the delay of an output.
#define OUTPUT_WITH(keys) "[output o]\ntype = text\nleds = 4\n" keys LIGHT
#define IDLE_ERROR "idle must be black, release or colour R G B (each 0 to 255)"
#define WHITE_LED_ERROR "white_led must be the white LED's red, green and blue, 0 to 255, not all 0"

// Many values sit just outside their range: 1.01 for a white factor, 1001 for led_ma, 256 for a
// colour part, 11 for delay. Lists need the exact count, so white fails with two factors as with
// four. Text after a number is refused, as in 2A, and so is a minus sign before zero. Without w in
// the order even white_extract = off is an error: the key itself is out of place there, whatever
// its value.
INSTANTIATE_TEST_SUITE_P(
    CorrectionKeys, ConfigErrorTest,
    testing::Values(
        SConfigError{OUTPUT_WITH("brightness = 1.5\n"),
                     "bad.conf:4: brightness must be a factor 0 to 1"},
        SConfigError{OUTPUT_WITH("brightness = -0\n"),
                     "bad.conf:4: brightness must be a factor 0 to 1"},
        SConfigError{OUTPUT_WITH("white = 1 1\n"),
                     "bad.conf:4: white must be three factors 0 to 1 for red, green and blue"},
        SConfigError{OUTPUT_WITH("white = 1 1 1 1\n"),
                     "bad.conf:4: white must be three factors 0 to 1 for red, green and blue"},
        SConfigError{OUTPUT_WITH("white = 1 1.01 1\n"),
                     "bad.conf:4: white must be three factors 0 to 1 for red, green and blue"},
        SConfigError{OUTPUT_WITH("limit = -1\n"),
                     "bad.conf:4: limit must be milliamperes 0 to 1000000, 0 for no limit"},
        SConfigError{OUTPUT_WITH("limit = 2A\n"),
                     "bad.conf:4: limit must be milliamperes 0 to 1000000, 0 for no limit"},
        SConfigError{OUTPUT_WITH("led_ma = 0\n"),
                     "bad.conf:4: led_ma must be milliamperes 1 to 1000"},
        SConfigError{OUTPUT_WITH("led_ma = 1001\n"),
                     "bad.conf:4: led_ma must be milliamperes 1 to 1000"},
        SConfigError{OUTPUT_WITH("delay = 11\n"), "bad.conf:4: delay must be seconds 0 to 10"},
        SConfigError{OUTPUT_WITH("delay = -0.1\n"), "bad.conf:4: delay must be seconds 0 to 10"},
        SConfigError{OUTPUT_WITH("idle = off\n"), "bad.conf:4: " IDLE_ERROR},
        SConfigError{OUTPUT_WITH("idle = colour 1 2\n"), "bad.conf:4: " IDLE_ERROR},
        SConfigError{OUTPUT_WITH("idle = colour 1 2 256\n"), "bad.conf:4: " IDLE_ERROR},
        SConfigError{OUTPUT_WITH("idle = release 1\n"), "bad.conf:4: " IDLE_ERROR},
        SConfigError{OUTPUT_WITH("white_extract = off\n"),
                     "bad.conf:4: white_extract needs an order with w, such as grbw"},
        SConfigError{OUTPUT_WITH("order = grbw\nwhite_extract = maybe\n"),
                     "bad.conf:5: white_extract must be on or off"},
        SConfigError{OUTPUT_WITH("white_led = 255 200 150\n"),
                     "bad.conf:4: white_led needs an order with w, such as grbw"},
        SConfigError{OUTPUT_WITH("order = wrgb\nwhite_led = 0 0 0\n"),
                     "bad.conf:5: " WHITE_LED_ERROR},
        SConfigError{OUTPUT_WITH("order = wrgb\nwhite_led = 256 0 0\n"),
                     "bad.conf:5: " WHITE_LED_ERROR},
        SConfigError{OUTPUT_WITH("order = wrgb\nwhite_led = 255 200\n"),
                     "bad.conf:5: " WHITE_LED_ERROR}));

// Three outputs tell a set value from a default: o sets the keys checked first, p sets just idle
// besides type and leds and shows the other defaults, and q has no idle. Both p and q stand after
// the light, so output sections need not come before it.
TEST(ConfigTest, CorrectionKeysAndTheirDefaults) {
  SConfig config;
  std::string error;
  ASSERT_TRUE(ParseConfig(
      OUTPUT_WITH("white = 1 0.8 .5\nbrightness = 0.25\nlimit = 2400\n"
                  "led_ma = 20.5\ndelay = 0.15\norder = wgrb\nwhite_extract = off\n"
                  "white_led = 255 230 190.5\nidle = colour 255 0 7\n") "[output p]\ntype = text\n"
                                                                        "leds = 1\nidle = release\n"
                                                                        "[output q]\ntype = text\n"
                                                                        "leds = 1\n",
      "t.conf", config, error))
      << error;
  const SOutputConfig& o = config.outputs[0];
  // Compared exactly, so .5 and 0.8 must become the same doubles as the literals here; a parser
  // that rounded in another way would fail.
  EXPECT_EQ(o.correction.white, (std::array<double, 3>{1, 0.8, 0.5}));
  EXPECT_DOUBLE_EQ(o.correction.brightness, 0.25);
  EXPECT_DOUBLE_EQ(o.correction.limitma, 2400);
  EXPECT_DOUBLE_EQ(o.correction.ledma, 20.5);
  EXPECT_DOUBLE_EQ(o.delay, 0.15);
  EXPECT_EQ(o.order, "wgrb");
  EXPECT_FALSE(o.correction.whiteextract);
  // The parts of white_led may be fractions, as 190.5 shows, while the error table holds them to 0
  // to 255.
  EXPECT_EQ(o.correction.whiteled, (std::array<double, 3>{255, 230, 190.5}));
  // Asserted before -> is used on idle, which may be empty, as it is for the third output.
  ASSERT_TRUE(o.idle);
  EXPECT_EQ(o.idle->ending, IdleEnding::Colour);
  EXPECT_EQ(o.idle->colour, (SColour{255, 0, 7}));
  // The keys given to o are common ones with fields of their own, so the map that keeps the type's
  // own keys ends up empty.
  EXPECT_TRUE(o.keys.empty());
  const SOutputConfig& p = config.outputs[1];
  // Left out, the white factors and brightness are 1, and limit and delay are 0, where a limit of
  // 0 means no limit. White extraction is on by default even though p has no w in its order; just
  // writing the key there would be an error.
  EXPECT_EQ(p.correction.white, (std::array<double, 3>{1, 1, 1}));
  EXPECT_DOUBLE_EQ(p.correction.brightness, 1);
  EXPECT_DOUBLE_EQ(p.correction.limitma, 0);
  EXPECT_DOUBLE_EQ(p.correction.ledma, 60);
  EXPECT_DOUBLE_EQ(p.delay, 0);
  EXPECT_TRUE(p.correction.whiteextract);
  EXPECT_EQ(p.correction.whiteled, (std::array<double, 3>{255, 255, 255}));
  ASSERT_TRUE(p.idle);
  EXPECT_EQ(p.idle->ending, IdleEnding::Release);
  // Without the key, the type's default applies.
  EXPECT_FALSE(config.outputs[2].idle);
}

// The host and port are compared when ok is true; in the failing rows they are fillers.
struct SListen {
  const char* text;
  bool ok;
  const char* host;
  int port;
};

void PrintTo(const SListen& l, std::ostream* out) { *out << l.text; }

class ListenAddressTest : public testing::TestWithParam<SListen> {};

TEST_P(ListenAddressTest, Parses) {
  // No good row has the host "unchanged" or the port -1, so a parse that returned true without
  // setting both would be caught.
  std::string host = "unchanged";
  int port = -1;
  EXPECT_EQ(ParseListenAddress(GetParam().text, host, port), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(host, GetParam().host);
    EXPECT_EQ(port, GetParam().port);
  }
}

// A port takes digits alone, so an empty one, -1 and +80 fail, and 65535 is the highest. The host
// may not be empty, with or without brackets, nor hold a blank. The * is handed back as it is,
// without being turned into an address.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenAddressTest,
    testing::Values(SListen{"127.0.0.1:19820", true, "127.0.0.1", 19820},
                    SListen{"*:0", true, "*", 0}, SListen{"[::1]:65535", true, "::1", 65535},
                    SListen{"[::1]", false, "", 0}, SListen{":80", false, "", 0},
                    SListen{"[]:80", false, "", 0}, SListen{"1.2.3.4:", false, "", 0},
                    SListen{"1.2.3.4:-1", false, "", 0}, SListen{"1.2.3.4:+80", false, "", 0},
                    SListen{"a b:80", false, "", 0}));

// The two directories are passed in as arguments, so the test does not depend on the environment
// it runs in; a null pointer stands for a variable that is not set. An empty path expects no local
// socket.
struct SSocketPlace {
  const char* setting;
  const char* listenhost;
  const char* xdgruntimedir;
  const char* runtimedirectory;
  const char* path;
};

// Null directories print as -, since streaming a null const char* is undefined behaviour.
void PrintTo(const SSocketPlace& p, std::ostream* out) {
  *out << p.setting << " " << p.listenhost << " " << (p.xdgruntimedir ? p.xdgruntimedir : "-")
       << " " << (p.runtimedirectory ? p.runtimedirectory : "-");
}

class LocalSocketPathTest : public testing::TestWithParam<SSocketPlace> {};

TEST_P(LocalSocketPathTest, FollowsTheSettingTheListenHostAndTheEnvironment) {
  const SSocketPlace& p = GetParam();
  // The fixed port 19830 shows up in the expected names: auto builds tiravaned-19830.sock in the
  // chosen directory, while a path given as the setting is used without it.
  EXPECT_EQ(LocalSocketPath(p.setting, p.listenhost, 19830, p.xdgruntimedir, p.runtimedirectory),
            p.path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalSocketPathTest,
    testing::Values(SSocketPlace{"auto", "127.0.0.1", "/run/user/1000", "/run/tiravaned",
                                 "/run/user/1000/tiravaned-19830.sock"},
                    SSocketPlace{"auto", "127.0.0.1", nullptr, "/run/tiravaned",
                                 "/run/tiravaned/tiravaned-19830.sock"},
                    SSocketPlace{"auto", "127.0.0.1", nullptr, "/run/tiravaned:/run/other",
                                 "/run/tiravaned/tiravaned-19830.sock"},
                    SSocketPlace{"auto", "127.0.0.1", "", nullptr, ""},
                    SSocketPlace{"auto", "127.0.0.1", "run/user/1000", nullptr, ""},
                    SSocketPlace{"auto", "127.0.0.1", nullptr, nullptr, ""},
                    SSocketPlace{"auto", "127.3.2.1", "/x", nullptr, "/x/tiravaned-19830.sock"},
                    SSocketPlace{"auto", "::1", "/x", nullptr, "/x/tiravaned-19830.sock"},
                    SSocketPlace{"auto", "localhost", "/x", nullptr, "/x/tiravaned-19830.sock"},
                    SSocketPlace{"auto", "*", "/x", nullptr, "/x/tiravaned-19830.sock"},
                    // A client asking for 127.0.0.1 would not reach a daemon on another address.
                    SSocketPlace{"auto", "192.0.2.1", "/x", nullptr, ""},
                    SSocketPlace{"auto", "::", "/x", nullptr, ""},
                    SSocketPlace{"off", "127.0.0.1", "/x", "/y", ""},
                    SSocketPlace{"/srv/lights.sock", "192.0.2.1", nullptr, nullptr,
                                 "/srv/lights.sock"}));

}  // namespace
