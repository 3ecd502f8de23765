/*
 * Runs command lines through CFlagManager and checks both the message and the settings that
 * result. Each row of the case table holds arguments, an expected message and a function that
 * edits a default Settings; the parameterized test scans the arguments with a fresh manager,
 * copies its fields through Read and compares. Settings are compared after a failed scan too, so
 * the rows also fix what an error leaves behind. The later tests call the scan on a recording
 * subclass to see which letters and words reach its overrides.
 */
#include "binding/flagmanager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flagscan.h"

namespace {

// What a scan leaves in the settings, in comparable form.
struct Settings {
  // These initializers are the expected defaults. The NoFlags row and the empty argument vector
  // test compare an untouched manager with them, so a changed default in CFlagManager must be
  // changed here too.
  bool usage = false;
  bool list = false;
  // Unset means that no address was given, which differs from the empty address that "-s :80"
  // leaves.
  std::optional<std::string> address;
  int port = -1;
  int priority = 128;
  bool fork = false;
  bool sync = false;
  std::vector<std::string> options;

  // A new field has to be added here, in the output operator and in Read; otherwise a difference
  // in it goes unnoticed.
  bool operator==(const Settings& other) const {
    return usage == other.usage && list == other.list && address == other.address &&
           port == other.port && priority == other.priority && fork == other.fork &&
           sync == other.sync && options == other.options;
  }
};

// Googletest prints both sides of a failed comparison with this. The quotes keep an empty address
// apart from null.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  out << "usage=" << s.usage << " list=" << s.list
      << " address=" << (s.address ? "\"" + *s.address + "\"" : "null") << " port=" << s.port
      << " priority=" << s.priority << " fork=" << s.fork << " sync=" << s.sync << " options=";
  for (const std::string& o : s.options) out << "[" << o << "]";
  return out;
}

Settings Read(const CFlagManager& flags) {
  Settings s;
  s.usage = flags.m_usagerequested;
  s.list = flags.m_listrequested;
  if (flags.m_address) s.address = flags.m_address;
  s.port = flags.m_port;
  s.priority = flags.m_priority;
  s.fork = flags.m_fork;
  s.sync = flags.m_sync;
  s.options = flags.m_liboptions;
  return s;
}

// Records what the scan hands to the extension points.
class CRecordingFlags : public CFlagManager {
 public:
  // Joins the letter and its argument into one string: "-i 5" gives "i5", and "-x", whose optarg
  // is null, gives just "x".
  void ParseExtraFlag(int&, char**&, int& c, char*& optarg) override {
    extra.push_back(std::string(1, static_cast<char>(c)) + (optarg ? optarg : ""));
  }
  void ParseOperands(int index, int argc, char** argv) override {
    // Counted apart from the words, so that a call without words can be told from no call at all.
    operandscalls++;
    for (int i = index; i < argc; i++) operands.push_back(argv[i]);
  }
  std::vector<std::string> extra;
  std::vector<std::string> operands;
  int operandscalls = 0;
};

struct ScanCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;                      // empty: the scan succeeds
  std::function<void(Settings&)> expect;  // changes to the defaults
};

std::ostream& operator<<(std::ostream& out, const ScanCase& c) { return out << c.name; }

// A row's function states only what differs from the defaults. A number that is read but out of
// range stays in the settings despite the message (256 for "-p 256"), while text that yields no
// usable number leaves the default of 128.
const ScanCase kScanCases[] = {
    {"NoFlags", {}, "", [](Settings&) {}},
    {"Priority255", {"-p", "255"}, "", [](Settings& s) { s.priority = 255; }},
    {"Priority0Attached", {"-p0"}, "", [](Settings& s) { s.priority = 0; }},
    {"Priority256",
     {"-p", "256"},
     "Wrong option 256 for argument -p",
     [](Settings& s) { s.priority = 256; }},
    {"PriorityNegative",
     {"-p", "-1"},
     "Wrong option -1 for argument -p",
     [](Settings& s) { s.priority = -1; }},
    {"PriorityHex", {"-p", "0x80"}, "", [](Settings& s) { s.priority = 128; }},
    {"PriorityOctal", {"-p", "010"}, "", [](Settings& s) { s.priority = 8; }},
    {"PriorityTrailingText", {"-p", "12abc"}, "", [](Settings& s) { s.priority = 12; }},
    {"PriorityNotANumber", {"-p", "abc"}, "Wrong option abc for argument -p", [](Settings&) {}},
    // 2^32 + 128 must not wrap around to 128.
    {"PriorityBeyondInt",
     {"-p", "4294967424"},
     "Wrong option 4294967424 for argument -p",
     [](Settings&) {}},
    {"SecondPriorityReplaces", {"-p", "1", "-p", "2"}, "", [](Settings& s) { s.priority = 2; }},
    {"AddressOnly", {"-s", "host"}, "", [](Settings& s) { s.address = "host"; }},
    {"AddressAndPort",
     {"-s", "host:80"},
     "",
     [](Settings& s) {
       s.address = "host";
       s.port = 80;
     }},
    {"EmptyAddress",
     {"-s", ":80"},
     "",
     [](Settings& s) {
       // Nothing before the colon gives an empty address, not a null one.
       s.address = "";
       s.port = 80;
     }},
    {"PortZero",
     {"-s", "host:0"},
     "",
     [](Settings& s) {
       s.address = "host";
       s.port = 0;
     }},
    {"PortMissing",
     {"-s", "host:"},
     "Wrong option host: for argument -s",
     [](Settings& s) { s.address = "host"; }},
    {"Port65536",
     {"-s", "host:65536"},
     "Wrong option host:65536 for argument -s",
     [](Settings& s) {
       s.address = "host";
       // The refused port is kept, as with the priority. The next row names no port because -1 is
       // the default anyway.
       s.port = 65536;
     }},
    {"PortNegative",
     {"-s", "host:-1"},
     "Wrong option host:-1 for argument -s",
     [](Settings& s) { s.address = "host"; }},
    {"Ipv6CutAtFirstColon",
     {"-s", "fe80::1"},
     "Wrong option fe80::1 for argument -s",
     [](Settings& s) { s.address = "fe80"; }},
    {"PortReadAfterFirstColon",
     {"-s", "a:1:2"},
     "",
     [](Settings& s) {
       s.address = "a";
       // The text after the first colon is "1:2", and the number ends at the second colon. In
       // "fe80::1" that text is ":1", which does not begin with a number, hence the error in the
       // row above.
       s.port = 1;
     }},
    {"SecondAddressKeepsPort",
     {"-s", "a:80", "-s", "b"},
     "",
     [](Settings& s) {
       s.address = "b";
       // The second -s brings no port, so it replaces the address alone and 80 remains from the
       // first.
       s.port = 80;
     }},
    {"OptionsInOrder",
     {"-o", "b=1", "-o", "a:gamma=2", "-oc=3"},
     "",
     [](Settings& s) {
       // A repeated -o adds to the list where a repeated -p replaces. The attached form "-oc=3"
       // yields "c=3".
       s.options = {"b=1", "a:gamma=2", "c=3"};
     }},
    {"SyncOn", {"-y", "on"}, "", [](Settings& s) { s.sync = true; }},
    {"SyncYes", {"-y", "yes"}, "", [](Settings& s) { s.sync = true; }},
    {"SyncTrue", {"-y", "true"}, "", [](Settings& s) { s.sync = true; }},
    {"Sync1", {"-y", "1"}, "", [](Settings& s) { s.sync = true; }},
    {"Sync7", {"-y", "7"}, "", [](Settings& s) { s.sync = true; }},
    {"SyncOnWithMoreWords", {"-y", "on and on"}, "", [](Settings& s) { s.sync = true; }},
    {"SyncOff", {"-y", "on", "-y", "off"}, "", [](Settings&) {}},
    {"SyncNo", {"-y", "on", "-y", "no"}, "", [](Settings&) {}},
    {"SyncFalse", {"-y", "on", "-y", "false"}, "", [](Settings&) {}},
    {"Sync0", {"-y", "on", "-y", "0"}, "", [](Settings&) {}},
    {"SyncHexZero", {"-y", "on", "-y", "0x0"}, "", [](Settings&) {}},
    {"SyncUpperCase", {"-y", "ON"}, "Wrong value ON for sync mode", [](Settings&) {}},
    {"SyncMaybe", {"-y", "maybe"}, "Wrong value maybe for sync mode", [](Settings&) {}},
    {"Fork", {"-f"}, "", [](Settings& s) { s.fork = true; }},
    {"HelpStopsTheScan", {"-h", "-p", "999"}, "", [](Settings& s) { s.usage = true; }},
    {"ErrorBeforeHelp",
     {"-p", "999", "-h"},
     "Wrong option 999 for argument -p",
     [](Settings& s) { s.priority = 999; }},
    {"ListStopsTheScan", {"-l", "-p", "999"}, "", [](Settings& s) { s.list = true; }},
    {"ErrorBeforeList",
     {"-p", "999", "-l"},
     "Wrong option 999 for argument -p",
     [](Settings& s) { s.priority = 999; }},
    {"UnknownLetter", {"-z"}, "Unkown option z", [](Settings&) {}},
    {"MissingArgument", {"-p"}, "Option p requires an argument", [](Settings&) {}},
    {"MissingArgumentAfterOthers",
     {"-f", "-y"},
     "Option y requires an argument",
     [](Settings& s) { s.fork = true; }},
    {"FlagsBeforeTheErrorStay",
     {"-s", "h:1", "-q"},
     "Unkown option q",
     [](Settings& s) {
       // An error does not undo the flags scanned before it.
       s.address = "h";
       s.port = 1;
     }},
    {"WordsAreIgnored",
     {"one", "-p", "1", "two", "-f", "three"},
     "",
     [](Settings& s) {
       // A word does not end the scan: -p and -f are still found after "one" and "two".
       s.priority = 1;
       s.fork = true;
     }},
};

class FlagScan : public testing::TestWithParam<ScanCase> {};

TEST_P(FlagScan, SettingsAndMessage) {
  const ScanCase& c = GetParam();
  CFlagManager flags;
  EXPECT_EQ(Scan(flags, c.args), c.error);
  Settings expected;
  c.expect(expected);
  EXPECT_EQ(Read(flags), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagScan, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                           // The row name becomes part of the test name, so it must be unique in
                           // the table and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// In a getopt string a colon marks a letter that takes an argument: here p, s, o and y, but not l,
// h and f.
TEST(FlagManager, DefaultOptionString) { EXPECT_EQ(CFlagManager().m_optstring, "p:s:o:lhfy:"); }

TEST(FlagManager, WordsReachOperandsAndCallerVectorIsUntouched) {
  CRecordingFlags flags;
  std::vector<std::string> args = {"prog", "one", "-f", "two", "-p", "3", "three"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must therefore stay unchanged as long as argv
  // is used.
  for (std::string& a : args) argv.push_back(a.data());
  // Taken before the closing null is added, so it holds just the seven arguments.
  const std::vector<char*> before = argv;
  argv.push_back(nullptr);
  // getopt keeps its position in globals that an earlier scan in this process has moved; in glibc,
  // 0 makes it start afresh.
  optind = 0;
  flags.ParseCommandLine(static_cast<int>(args.size()), argv.data());

  EXPECT_EQ(flags.operandscalls, 1);
  EXPECT_EQ(flags.operands, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(flags.m_fork);
  EXPECT_EQ(flags.m_priority, 3);
  // glibc's getopt may move words behind the flags in the array it scans. Equal pointers show that
  // the caller's array kept its order.
  for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(argv[i], before[i]);
  EXPECT_STREQ(argv[1], "one");
  EXPECT_STREQ(argv[2], "-f");
}

TEST(FlagManager, LettersAddedByADerivedClassReachParseExtraFlag) {
  CRecordingFlags flags;
  // Appended to the default string, so that -f is still handled by the base class and does not
  // show up in extra.
  flags.m_optstring += "i:x";
  EXPECT_EQ(Scan(flags, {"-x", "-i", "5", "-f", "-i7"}), "");
  EXPECT_EQ(flags.extra, (std::vector<std::string>{"x", "i5", "i7"}));
  EXPECT_EQ(flags.operandscalls, 1);
}

TEST(FlagManager, HelpSkipsOperands) {
  CRecordingFlags flags;
  EXPECT_EQ(Scan(flags, {"word", "-h"}), "");
  EXPECT_TRUE(flags.m_usagerequested);
  // The word came before -h, yet a help request ends the parse without handing over operands.
  EXPECT_EQ(flags.operandscalls, 0);
}

TEST(FlagManager, EmptyArgumentVector) {
  CRecordingFlags flags;
  // With argc 0 there is not even a program name. The operands function is still called once, with
  // no words.
  char* argv[] = {nullptr};
  optind = 0;
  flags.ParseCommandLine(0, argv);
  EXPECT_EQ(flags.operandscalls, 1);
  EXPECT_TRUE(flags.operands.empty());
  EXPECT_EQ(Read(flags), Settings());
}

}  // namespace
