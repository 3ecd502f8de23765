// tiravaned --check, --help and bad flags, run as a process: what it prints on standard output
// and standard error, its exit status, and that a check opens no device.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forkchild.h"
#include "readfile.h"
#include "rigconfig.h"

namespace {

// Works on its own copy of text, so the table's strings keep their markers for the expectations.
std::string Replace(std::string text, const std::string& dir) {
  // The 5 is the length of the marker. The search resumes where the folder was put in, which ends
  // only because the folder's path does not itself contain the marker.
  for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
    text.replace(at, 5, dir);
  return text;
}

// What one run of the daemon left behind.
struct SRun {
  // Stays -1 when the folder or the child could not be made, or when a signal ended the child. An
  // exit status lies in 0 to 255, so -1 cannot be mistaken for one.
  int status = -1;
  std::string out, err;
};

// Runs the daemon with args in a fresh folder that holds config as DIR/t.conf; "@DIR@" in the
// config and the args becomes the folder.
SRun RunDaemon(const std::string& config, std::vector<std::string> args, std::string& dir) {
  // An array rather than a pointer to a literal, because mkdtemp writes the folder's real name
  // over the X characters.
  char pattern[] = "/tmp/tiravaned-check-XXXXXX";
  SRun run;
  if (!mkdtemp(pattern)) return run;
  dir = pattern;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the child can read it.
  std::ofstream(dir + "/t.conf") << Replace(config, dir);
  // The path goes in first because execv takes args[0] both as the program to run and as its
  // argv[0].
  args.insert(args.begin(), TIRAVANED_PATH);
  for (std::string& arg : args) arg = Replace(arg, dir);
  // Files rather than pipes: the child can write any amount without the parent having to read
  // meanwhile.
  const std::string out = dir + "/stdout", err = dir + "/stderr";
  const pid_t pid = ForkChild();
  if (pid == 0) {
    // The redirected descriptors stay open across execv, so the daemon's output lands in the
    // files. The child leaves with _exit, which neither flushes output buffers inherited from the
    // test process nor runs its exit handlers.
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    // The pointers refer to the strings in args, which must not change from here until execv; the
    // null pointer ends the list.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. No row expects 126 or 127, so a failed start cannot pass for
    // a run of the daemon.
    _exit(127);
  }
  int status = 0;
  // The wait comes before the files are read, so that both are complete. Only a normal exit sets
  // the status.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

// Help expects this at the start of standard output with status 0; a stray argument expects it
// alone on standard error with status 1.
const char kUsage[] =
    "usage: tiravaned [-c FILE] [-l ADDRESS:PORT] [-w ADDRESS:PORT|off] [-v] [--check]\n"
    "       tiravaned --help | --version\n";

// Outputs of every kind that opens something: none of it may be touched by a check.
const char kRig[] = R"([daemon]
listen = localhost:19820

[output wall]
type = text
file = @DIR@/wall.txt
leds = 100

[output desk]
type = adalight
device = @DIR@/ttyUSB0
leds = 30

[output view]
type = term
leds = 2

)" RIG_LAYOUT R"(
[layout desk]
output = desk
bottom = 30
)";

// One run and everything it must print. Both texts are compared whole, so an extra or missing
// warning fails the row.
struct SCheck {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  std::string name;
  // Written to t.conf in every run, but read only if args name that file; BuiltIn and Help leave
  // it empty.
  std::string config;
  std::vector<std::string> args;
  int status;
  std::string out;  // "@DIR@" stands for the folder
  std::string err;
};

// Shows a failing row by its name instead of a dump of the whole struct.
void PrintTo(const SCheck& c, std::ostream* out) { *out << c.name; }

class CheckTest : public testing::TestWithParam<SCheck> {};

TEST_P(CheckTest, PrintsAndExits) {
  // Filled in by RunDaemon. The folder differs from run to run, so the expected texts can be
  // completed only afterwards.
  std::string dir;
  const SRun run = RunDaemon(GetParam().config, GetParam().args, dir);
  EXPECT_EQ(run.status, GetParam().status);
  EXPECT_EQ(run.out, Replace(GetParam().out, dir));
  EXPECT_EQ(run.err, Replace(GetParam().err, dir));
  // Nothing was opened or created.
  EXPECT_FALSE(std::filesystem::exists(dir + "/wall.txt"));
  // The checks above are EXPECT, not ASSERT, so a failed one still lets the folder be removed.
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckTest,
    testing::Values(
        SCheck{"Rig",
               kRig,
               {"--check", "-c", "@DIR@/t.conf"},
               0,
               "@DIR@/t.conf: 3 outputs, 130 lights\n"
               "output wall: text to @DIR@/wall.txt, 100 LEDs; 100 lights set 100 of them\n"
               "output desk: adalight to @DIR@/ttyUSB0, 30 LEDs; 30 lights set 30 of them\n"
               "output view: term to terminal, 2 LEDs; 0 lights set 0 of them\n",
               "tiravaned: warning: output view: LEDs 0-1 are set by no light\n"},
        // Every network output's whole target, the defaults included.
        SCheck{"Targets",
               "[output w]\ntype = wled\nhost = 192.168.1.50\nleds = 1\n"
               "[output d]\ntype = ddp\nhost = 192.168.1.51\nleds = 1\n"
               "[output e]\ntype = e131\nhost = 192.168.1.52\nuniverse = 10\nleds = 400\n"
               "[output m]\ntype = e131\nleds = 170\n"
               "[output a]\ntype = artnet\nhost = 192.168.1.53\nper_universe = 100\nleds = 201\n"
               "[output o]\ntype = opc\nhost = 192.168.1.54\nchannel = 2\nleds = 1\n"
               "[light all]\noutput = w\nleds = 0\nhscan = 0 1\nvscan = 0 1\n",
               {"--check", "-c", "@DIR@/t.conf"},
               0,
               "@DIR@/t.conf: 6 outputs, 1 light\n"
               "output w: wled to 192.168.1.50:21324, 1 LED; 1 light sets 1 of them\n"
               "output d: ddp to 192.168.1.51:4048, 1 LED; 0 lights set 0 of them\n"
               "output e: e131 to 192.168.1.52:5568 (universes 10-12), 400 LEDs; 0 lights set 0 "
               "of them\n"
               "output m: e131 to multicast, port 5568 (universe 1), 170 LEDs; 0 lights set 0 of "
               "them\n"
               "output a: artnet to 192.168.1.53:6454 (universes 0-2), 201 LEDs; 0 lights set 0 "
               "of them\n"
               "output o: opc to 192.168.1.54:7890 (channel 2), 1 LED; 0 lights set 0 of them\n",
               "tiravaned: warning: output d: LED 0 is set by no light\n"
               "tiravaned: warning: output e: LEDs 0-399 are set by no light\n"
               "tiravaned: warning: output m: LEDs 0-169 are set by no light\n"
               "tiravaned: warning: output a: LEDs 0-200 are set by no light\n"
               "tiravaned: warning: output o: LED 0 is set by no light\n"},
        // A name that does not resolve now may later: a warning. Its empty label makes the C
        // library refuse it at once, so no query leaves the machine.
        SCheck{"UnresolvableOutputHost",
               "[output wall]\ntype = ddp\nhost = no-such-host..invalid\nleds = 1\n"
               "[layout rig]\noutput = wall\ntop = 1\n",
               {"--check", "-c", "@DIR@/t.conf"},
               0,
               "@DIR@/t.conf: 1 output, 1 light\n"
               "output wall: ddp to no-such-host..invalid:4048, 1 LED; 1 light sets 1 of them\n",
               "tiravaned: warning: @DIR@/t.conf:3: output wall: cannot resolve host "
               "no-such-host..invalid: Name or service not known\n"},
        SCheck{"Example",
               "",
               {"--check", "-c", TIRAVANE_EXAMPLE_CONFIG},
               0,
               TIRAVANE_EXAMPLE_CONFIG
               ": 1 output, 60 lights\n"
               "output strip: wled to 192.168.1.50:21324, 60 LEDs; 60 lights set 60 of them\n",
               ""},
        SCheck{"BuiltIn",
               "",
               {"--check"},
               0,
               "built-in config: 1 output, 16 lights\n"
               "output term: term to terminal, 16 LEDs; 16 lights set 16 of them\n",
               ""},
        SCheck{"Error",
               "[output wall]\ntype = text\nleds = 10\n[layout rig]\noutput = wall\ntop = 11\n",
               {"-c", "@DIR@/t.conf", "--check"},
               1,
               "",
               "tiravaned: error: @DIR@/t.conf:4: layout rig sets LEDs 0-10, outside output wall "
               "with 10 LEDs\n"},
        SCheck{"TypeKeyError",
               "[output wall]\ntype = adalight\nleds = 1\nbaud = 1000\ndevice = @DIR@/tty\n[layout "
               "rig]\noutput = wall\n"
               "top = 1\n",
               {"-c", "@DIR@/t.conf", "--check"},
               1,
               "",
               "tiravaned: error: @DIR@/t.conf:4: baud must be a standard rate such as 115200\n"},
        SCheck{"UnresolvableListenHost",
               "[daemon]\nlisten = " + std::string(64, 'a') +
                   ".invalid:1\n[output wall]\ntype = term\nleds = 1\n[layout rig]\n"
                   "output = wall\ntop = 1\n",
               {"--check", "-c", "@DIR@/t.conf"},
               1,
               "",
               "tiravaned: error: @DIR@/t.conf:2: cannot resolve listen host " +
                   std::string(64, 'a') + ".invalid: Name or service not known\n"},
        SCheck{"UnresolvableWebHost",
               "[daemon]\nweb = " + std::string(64, 'a') +
                   ".invalid:1\n[output wall]\ntype = term\nleds = 1\n[layout rig]\n"
                   "output = wall\ntop = 1\n",
               {"--check", "-c", "@DIR@/t.conf"},
               1,
               "",
               "tiravaned: error: @DIR@/t.conf:2: cannot resolve web host " + std::string(64, 'a') +
                   ".invalid: Name or service not known\n"},
        SCheck{"Directory",
               "",
               {"--check", "-c", "@DIR@"},
               1,
               "",
               "tiravaned: error: cannot read @DIR@: not a regular file\n"},
        SCheck{"Help",
               "",
               {"--help"},
               0,
               std::string(kUsage) +
                   "  -c FILE          read the configuration from FILE instead of the built-in "
                   "one\n"
                   "  -l ADDRESS:PORT  listen there instead of the configured address\n"
                   "  -w ADDRESS:PORT  serve the web view there instead of the configured "
                   "address; -w off:\n"
                   "                   no web view\n"
                   "  -v               log debug lines too\n"
                   "  --check          check the configuration, print a summary and exit; opens "
                   "no device\n"
                   "                   and listens nowhere\n"
                   "  -h, --help       print this help and exit\n"
                   "  --version        print the version and exit\n",
               ""},
        SCheck{"ExtraArgument", "", {"--check", "more"}, 1, "", kUsage}),
    [](const testing::TestParamInfo<SCheck>& info) { return info.param.name; });

}  // namespace
