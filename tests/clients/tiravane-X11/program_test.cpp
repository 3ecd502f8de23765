// tiravane-X11 run as a process against the recording stand-in library: start-up, the exit
// statuses, the retry cycle and its end on a signal, reconnecting after a failed send, and a
// preview that cannot be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "forkchild.h"
#include "screenhelpers.h"
#include "usagetext.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

// Generous bounds for a shared, noisy machine; they only keep a broken run from hanging.
const int kPatienceMs = 30000;
// A stop during the 10-second retry wait must end the program well before the wait would have.
const int kStopMs = 8000;

const char kGammaLine[] = "Gamma not set, using 2.2 since this is default for video\n";

std::string StandinFolder() { return fs::path(STANDIN_PATH).parent_path().string(); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// One run of the program with the given arguments and environment (nothing else is inherited).
// Standard error goes into the same pipe as standard output when merged, so the two keep their
// order; otherwise each has its own.
class CProgram {
 public:
  CProgram(const std::string& path, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env, bool merged,
           const std::string& cwd = "") {
    int out[2], err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (!merged && pipe2(err, O_CLOEXEC) != 0)) return;
    std::vector<std::string> argstore = {path};
    argstore.insert(argstore.end(), args.begin(), args.end());
    std::vector<std::string> envstore;
    for (const auto& [name, value] : env) envstore.push_back(name + "=" + value);

    m_pid = ForkChild();
    if (m_pid == 0) {
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      dup2(out[1], STDOUT_FILENO);
      dup2(merged ? out[1] : err[1], STDERR_FILENO);
      std::vector<char*> argv, envp;
      for (std::string& a : argstore) argv.push_back(a.data());
      for (std::string& e : envstore) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    m_outfd = out[0];
    if (!merged) {
      close(err[1]);
      m_errfd = err[0];
    }
  }
  ~CProgram() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_outfd >= 0) close(m_outfd);
    if (m_errfd >= 0) close(m_errfd);
  }
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // Reads until standard output holds part count times; false when the time runs out first or
  // the output ends.
  bool WaitFor(const std::string& part, size_t count = 1, int timeoutms = kPatienceMs) {
    const int64_t end = NowMs() + timeoutms;
    while (Count(m_out, part) < count) {
      if (!ReadSome(end)) return false;
    }
    return true;
  }

  void Signal(int signum) { kill(m_pid, signum); }

  // Reads both streams to their end and reaps the process; its exit status, or -1 when it did
  // not end in time (it is killed then) or died of a signal.
  int Finish(int timeoutms = kPatienceMs) {
    const int64_t end = NowMs() + timeoutms;
    while (ReadSome(end)) {
    }
    if (m_outfd >= 0 || m_errfd >= 0) return -1;
    int status;
    if (waitpid(m_pid, &status, 0) != m_pid) return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Out() const { return m_out; }
  const std::string& Err() const { return m_err; }

 private:
  // One read from whichever stream has data; false when both ended or the time ran out.
  bool ReadSome(int64_t endms) {
    pollfd fds[2] = {{m_outfd, POLLIN, 0}, {m_errfd, POLLIN, 0}};
    if (m_outfd < 0 && m_errfd < 0) return false;
    const int64_t left = endms - NowMs();
    if (left <= 0 || poll(fds, 2, static_cast<int>(left)) <= 0) return false;
    Drain(fds[0], m_outfd, m_out);
    Drain(fds[1], m_errfd, m_err);
    return true;
  }
  static void Drain(const pollfd& p, int& fd, std::string& text) {
    if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, n);
    } else {
      close(fd);
      fd = -1;
    }
  }

  pid_t m_pid = -1;
  int m_outfd = -1;
  int m_errfd = -1;
  std::string m_out;
  std::string m_err;
};

// A private folder for the stand-in's record of calls (and copies of the program).
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/program-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    m_log = m_folder + "/calls";
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // The environment of a run against the stand-in: its folder first on the library path.
  std::map<std::string, std::string> Env(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {{"LD_LIBRARY_PATH", StandinFolder()},
                                              {"STANDIN_LOG", m_log}};
    for (const auto& [name, value] : extra) env[name] = value;
    return env;
  }

  // The recorded calls without their process id, optionally only those of one process.
  std::vector<std::string> Calls(pid_t pid = 0) const {
    std::vector<std::string> calls;
    std::ifstream in(m_log);
    std::string line;
    while (std::getline(in, line)) {
      const size_t blank = line.find(' ');
      if (pid == 0 || line.substr(0, blank) == std::to_string(pid))
        calls.push_back(line.substr(blank + 1));
    }
    return calls;
  }
  // The calls whose name is name, in order.
  std::vector<std::string> CallsOf(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& call : Calls())
      if (call.substr(0, call.find(' ')) == name) found.push_back(call);
    return found;
  }

  // The process that recorded the first connect, or 0 when none did in time.
  pid_t ConnectingProcess() const {
    for (const int64_t end = NowMs() + kPatienceMs; NowMs() < end; usleep(10000)) {
      std::ifstream in(m_log);
      std::string line;
      while (std::getline(in, line))
        if (line.find(" connect ") != std::string::npos) return std::stoi(line);
    }
    return 0;
  }

  // A copy of the program in <folder>/bin, so that its RUNPATH looks in <folder>/lib.
  std::string CopyProgram() {
    fs::create_directory(m_folder + "/bin");
    const std::string copy = m_folder + "/bin/tiravane-X11";
    fs::copy_file(PROGRAM_PATH, copy);
    return copy;
  }

  std::string m_folder;
  std::string m_log;
};

class MissingLibrary : public ProgramTest, public testing::WithParamInterface<const char*> {};

TEST_P(MissingLibrary, ErrorLineAndStatus1) {
  // A copy of the program with no library beside it and no library path set. A library in the
  // working directory must not be picked up.
  const std::string program = CopyProgram();
  fs::create_directory(m_folder + "/cwd");
  fs::copy_file(STANDIN_PATH, m_folder + "/cwd/libtiravane.so");
  CProgram run(program, {GetParam()}, {}, false, m_folder + "/cwd");
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_EQ(run.Out(), "");
  EXPECT_EQ(run.Err(),
            "ERROR: libtiravane.so: cannot open shared object file: No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(Flags, MissingLibrary, testing::Values("-h", "-p7", "-z"));

TEST_F(ProgramTest, RunpathFindsTheLibraryBesideTheProgram) {
  const std::string program = CopyProgram();
  fs::create_directory(m_folder + "/lib");
  fs::copy_file(STANDIN_PATH, m_folder + "/lib/libtiravane.so");
  CProgram run(program, {"-l"}, {{"STANDIN_OPTIONS", "first;second"}}, false);
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_EQ(run.Out(), "first\nsecond\n");
  EXPECT_EQ(run.Err(), "");
}

struct EarlyCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

std::ostream& operator<<(std::ostream& out, const EarlyCase& c) { return out << c.name; }

const EarlyCase kEarlyCases[] = {
    {"Help", {"-h"}, kUsage, ""},
    {"HelpBeforeList", {"-h", "-l"}, kUsage, ""},
    // The scan stops at the first of the two.
    {"ListBeforeHelp", {"-l", "-h"}, "gamma: exponent\nspeed: how fast\n", ""},
    {"HelpHidesALaterBadFlag", {"-h", "-p", "999"}, kUsage, ""},
    {"List", {"-l"}, "gamma: exponent\nspeed: how fast\n", ""},
    {"ListIgnoresOptions", {"-o", "x=1", "-l"}, "gamma: exponent\nspeed: how fast\n", ""},
    {"UnknownFlag", {"-z"}, kUsage, "ERROR: Unkown option z\n"},
    {"MissingArgument", {"-p"}, kUsage, "ERROR: Option p requires an argument\n"},
    {"BadPriority", {"-p", "256"}, kUsage, "ERROR: Wrong option 256 for argument -p\n"},
    {"BadVblankCount", {"-i", "v0.5"}, kUsage, "ERROR: Wrong value 0.5 for vblank interval\n"},
    {"InfiniteInterval", {"-i", "inf"}, kUsage, "ERROR: Wrong value inf for interval\n"},
};

class EarlyExit : public ProgramTest, public testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyExit, OutputAndStatus1WithoutConnecting) {
  const EarlyCase& c = GetParam();
  CProgram program(PROGRAM_PATH, c.args,
                   Env({{"STANDIN_OPTIONS", "gamma: exponent;NULL;speed: how fast"}}), false);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Finish(), 1);
  EXPECT_EQ(program.Out(), c.out);
  EXPECT_EQ(program.Err(), c.err);
  EXPECT_TRUE(CallsOf("connect").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyExit, testing::ValuesIn(kEarlyCases),
                         [](const testing::TestParamInfo<EarlyCase>& info) {
                           return std::string(info.param.name);
                         });

struct StopCase {
  const char* name;
  int signum;
  std::string refuse;  // the stand-in's variable that makes the attempt fail
  std::string error;
  std::vector<std::string> calls;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.name; }

const StopCase kStopCases[] = {
    {"SigintAfterRefusedConnect",
     SIGINT,
     "STANDIN_FAIL_CONNECT",
     "ERROR: stand-in refuses to connect\n",
     {"init", "connect null -1 5000000", "geterror", "destroy"}},
    {"SigtermAfterRefusedConnect",
     SIGTERM,
     "STANDIN_FAIL_CONNECT",
     "ERROR: stand-in refuses to connect\n",
     {"init", "connect null -1 5000000", "geterror", "destroy"}},
    {"SigintAfterRefusedPriority",
     SIGINT,
     "STANDIN_FAIL_PRIORITY",
     "ERROR: stand-in refuses the priority\n",
     {"init", "connect null -1 5000000", "setpriority 128", "geterror", "destroy"}},
};

class StopDuringRetryWait : public ProgramTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringRetryWait, ExitsAtOnceWithStatus0) {
  const StopCase& c = GetParam();
  CProgram program(PROGRAM_PATH, {}, Env({{c.refuse, "1000000"}}), true);
  ASSERT_TRUE(program.Started());
  // Read through a pipe: the lines arrive while the program waits, so they were flushed.
  ASSERT_TRUE(program.WaitFor("Waiting 10 seconds before trying again\n")) << program.Out();
  program.Signal(c.signum);
  EXPECT_EQ(program.Finish(kStopMs), 0);
  const std::string caught = c.signum == SIGINT ? "caught SIGINT\n" : "caught SIGTERM\n";
  EXPECT_EQ(program.Out(), kGammaLine + std::string("Connecting to tiravaned\n") + c.error +
                               "Waiting 10 seconds before trying again\n" + caught + "Exiting\n");
  EXPECT_EQ(Calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopDuringRetryWait, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ProgramTest, RetriesAfterTheWait) {
  CProgram program(PROGRAM_PATH, {"-s", "host:99", "-p", "7"},
                   Env({{"STANDIN_FAIL_CONNECT", "1000000"}}), true);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.WaitFor("Waiting 10 seconds before trying again\n", 2)) << program.Out();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Finish(), 0);
  const std::string attempt =
      "Connecting to tiravaned\n"
      "ERROR: stand-in refuses to connect\n"
      "Waiting 10 seconds before trying again\n";
  EXPECT_EQ(program.Out(), kGammaLine + attempt + attempt + "caught SIGTERM\nExiting\n");
  const std::vector<std::string> one = {"init", "connect \"host\" 99 5000000", "geterror",
                                        "destroy"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(Calls(), two);
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string error;
  std::vector<std::string> setoptions;
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.name; }

const OptionCase kOptionCases[] = {
    {"UnknownLight",
     {"-o", "middle:speed=2"},
     {{"STANDIN_LIGHTS", "left,right"}},
     "ERROR: light \"middle\" used in option \"middle:speed=2\" doesn't exist\n",
     {}},
    {"WrongSyntax",
     {"-o", "a=1", "-o", "speed"},
     {},
     "ERROR: wrong option \"speed\", syntax is [light:]option=value\n",
     {"setoption -1 \"a 1\""}},
    {"DefaultGammaRefused",
     {"-o", "right:speed=2"},
     {{"STANDIN_LIGHTS", "left,right"}, {"STANDIN_FAIL_OPTION", "gamma"}},
     "ERROR: stand-in refuses option gamma 2.2\n",
     {"setoption 1 \"speed 2\"", "setoption -1 \"gamma 2.2\""}},
};

class BadOption : public ProgramTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(BadOption, EndsAtTheFirstConnectionWithStatus1) {
  const OptionCase& c = GetParam();
  CProgram program(PROGRAM_PATH, c.args, Env(c.env), true);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Finish(), 1);
  EXPECT_EQ(program.Out(), kGammaLine + std::string("Connecting to tiravaned\n") +
                               "Connection to tiravaned opened\n" + c.error);
  EXPECT_EQ(CallsOf("setoption"), c.setoptions);
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back(), "destroy");
  EXPECT_EQ(CallsOf("init").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadOption, testing::ValuesIn(kOptionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ProgramTest, ForkParentExits0AndTheChildRunsOn) {
  // Orphans of this test reparent to it, so the background child can be reaped here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  CProgram program(PROGRAM_PATH, {"-f"}, Env({{"STANDIN_FAIL_CONNECT", "1000000"}}), false);
  ASSERT_TRUE(program.Started());
  const pid_t parent = program.Pid();
  EXPECT_EQ(program.Finish(), 0);
  EXPECT_EQ(program.Out(), kGammaLine);
  EXPECT_EQ(program.Err(), "");

  // The child records its first attempt under its own process id.
  const pid_t child = ConnectingProcess();
  ASSERT_NE(child, 0);
  EXPECT_NE(child, parent);
  EXPECT_TRUE(Calls(parent).empty());
  kill(child, SIGTERM);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

struct ForkCase {
  const char* name;
  std::map<std::string, std::string> env;  // for the preloaded stand-in of fork and setsid
  bool forked;                             // the fork succeeds and the parent ends at once
  std::string err;
};

std::ostream& operator<<(std::ostream& out, const ForkCase& c) { return out << c.name; }

const ForkCase kForkCases[] = {
    {"ForkFails",
     {{"STANDIN_FORK_ERRNO", std::to_string(EAGAIN)}},
     false,
     "fork(): Resource temporarily unavailable"},
    {"SetsidFails",
     {{"STANDIN_SETSID_ERRNO", std::to_string(EPERM)}},
     true,
     "setsid(): Operation not permitted"},
    // Neither message ends in a newline.
    {"BothFail",
     {{"STANDIN_FORK_ERRNO", std::to_string(EAGAIN)},
      {"STANDIN_SETSID_ERRNO", std::to_string(EPERM)}},
     false,
     "fork(): Resource temporarily unavailablesetsid(): Operation not permitted"},
};

class ForkFailure : public ProgramTest, public testing::WithParamInterface<ForkCase> {};

TEST_P(ForkFailure, ReportedAndTheProgramRunsOnWithItsOutputDiscarded) {
  const ForkCase& c = GetParam();
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::map<std::string, std::string> env = c.env;
  env["LD_PRELOAD"] = FAILINGFORK_PATH;
  // In a sanitizer build the runtime is a shared library that refuses to start behind a preloaded
  // one unless told not to check; other builds ignore the variable.
  env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  env["STANDIN_FAIL_CONNECT"] = "1000000";
  CProgram program(PROGRAM_PATH, {"-f"}, Env(env), false);
  ASSERT_TRUE(program.Started());
  const pid_t started = program.Pid();
  // The parent of a fork ends at once.
  if (c.forked) {
    EXPECT_EQ(program.Finish(), 0);
  }

  // Whichever process runs on connects; "Connecting to tiravaned" is not seen.
  const pid_t runner = ConnectingProcess();
  ASSERT_NE(runner, 0);
  EXPECT_EQ(runner != started, c.forked);
  kill(runner, SIGTERM);
  if (c.forked) {
    int status = -1;
    ASSERT_EQ(waitpid(runner, &status, 0), runner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    EXPECT_EQ(program.Finish(), 0);
  }
  EXPECT_EQ(program.Out(), kGammaLine);
  EXPECT_EQ(program.Err(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForkFailure, testing::ValuesIn(kForkCases),
                         [](const testing::TestParamInfo<ForkCase>& info) {
                           return std::string(info.param.name);
                         });

struct DisplayCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string err;
};

std::ostream& operator<<(std::ostream& out, const DisplayCase& c) { return out << c.name; }

const DisplayCase kDisplayCases[] = {
    {"Unset", {}, {}, "ERROR: unable to open display, DISPLAY environment variable not set\n"},
    // Set but empty: the line ends in the blank before the (empty) value.
    {"Empty", {}, {{"DISPLAY", ""}}, "ERROR: unable to open display \n"},
    {"EmptyWithPreview",
     {"-d"},
     {{"DISPLAY", ""}},
     "ERROR: unable to open debug display \nERROR: unable to open display \n"},
    {"Unreachable", {"-x"}, {{"DISPLAY", ":64999"}}, "ERROR: unable to open display :64999\n"},
};

class NoDisplay : public ProgramTest, public testing::WithParamInterface<DisplayCase> {};

TEST_P(NoDisplay, EndsAtTheFirstConnectionWithStatus1) {
  const DisplayCase& c = GetParam();
  CProgram program(PROGRAM_PATH, c.args, Env(c.env), false);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Finish(), 1);
  EXPECT_EQ(program.Out(), kGammaLine + std::string("Connecting to tiravaned\n") +
                               "Connection to tiravaned opened\n");
  EXPECT_EQ(program.Err(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& info) {
                           return std::string(info.param.name);
                         });

struct GridCase {
  const char* name;
  std::vector<std::string> args;
  std::string scanrange;
};

std::ostream& operator<<(std::ostream& out, const GridCase& c) { return out << c.name; }

const GridCase kGridCases[] = {
    {"XRenderDefault", {}, "setscanrange 64 64"},
    {"XGetImageDefault", {"-x"}, "setscanrange 16 16"},
    {"XRenderGiven", {"-u", "3"}, "setscanrange 3 3"},
    {"XGetImageGiven", {"-x", "-u", "3"}, "setscanrange 3 3"},
};

class GridSize : public ProgramTest, public testing::WithParamInterface<GridCase> {};

TEST_P(GridSize, DefaultsPerMethod) {
  CXvfb xvfb(64, 48);
  ASSERT_TRUE(xvfb.Ok());
  CProgram program(PROGRAM_PATH, GetParam().args,
                   Env({{"DISPLAY", xvfb.Name()}, {"STANDIN_FAIL_SEND", "0"}}), true);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.WaitFor("ERROR: stand-in lost the daemon\n")) << program.Out();
  program.Signal(SIGINT);
  EXPECT_EQ(program.Finish(), 0);
  const std::vector<std::string> ranges = CallsOf("setscanrange");
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front(), GetParam().scanrange);
}

INSTANTIATE_TEST_SUITE_P(Cases, GridSize, testing::ValuesIn(kGridCases),
                         [](const testing::TestParamInfo<GridCase>& info) {
                           return std::string(info.param.name);
                         });

class Reconnect : public ProgramTest, public testing::WithParamInterface<const char*> {};

TEST_P(Reconnect, AfterAFailedSendWithoutWaiting) {
  CXvfb xvfb(64, 48);
  ASSERT_TRUE(xvfb.Ok());
  std::vector<std::string> args = {"-u", "2", "-i", "0.01"};
  if (*GetParam()) args.push_back(GetParam());
  CProgram program(PROGRAM_PATH, args, Env({{"DISPLAY", xvfb.Name()}, {"STANDIN_FAIL_SEND", "2"}}),
                   true);
  ASSERT_TRUE(program.Started());
  const std::string pass =
      "Connecting to tiravaned\n"
      "Connection to tiravaned opened\n"
      "ERROR: stand-in lost the daemon\n";
  ASSERT_TRUE(program.WaitFor(pass, 2)) << program.Out();
  program.Signal(SIGINT);
  EXPECT_EQ(program.Finish(), 0);

  const std::string& out = program.Out();
  EXPECT_EQ(out.substr(0, strlen(kGammaLine) + 2 * pass.size()), kGammaLine + pass + pass);
  EXPECT_EQ(out.find("Waiting"), std::string::npos);
  EXPECT_NE(out.find("caught SIGINT\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 8), "Exiting\n");

  // Each pass: a new handle, two frames sent, the third refused, the handle destroyed, and at
  // once the next attempt.
  const std::vector<std::string> calls = Calls();
  std::vector<std::string> firstpass;
  for (const std::string& call : calls) {
    if (call.compare(0, 10, "addpixelxy") == 0) continue;
    firstpass.push_back(call);
    if (call == "destroy") break;
  }
  EXPECT_EQ(firstpass, (std::vector<std::string>{
                           "init", "connect null -1 5000000", "setpriority 128", "getnrlights",
                           "setoption -1 \"gamma 2.2\"", "setscanrange 2 2", "sendrgb 1 null",
                           "sendrgb 1 null", "sendrgb 1 null", "geterror", "destroy"}));
  EXPECT_GE(CallsOf("init").size(), 2u);
  EXPECT_EQ(CallsOf("init").size(), CallsOf("destroy").size());
}

INSTANTIATE_TEST_SUITE_P(Methods, Reconnect, testing::Values("", "-x"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? "XGetImage" : "XRender");
                         });

struct PreviewCase {
  const char* name;
  std::vector<std::string> args;
  int width, height, depth;  // of the preview display
  std::string err;
};

std::ostream& operator<<(std::ostream& out, const PreviewCase& c) { return out << c.name; }

const PreviewCase kPreviewCases[] = {
    {"GridLargerThanThePreviewScreen",
     {"-x", "-u", "40"},
     32,
     32,
     24,
     "ERROR: Unable to make a 40x40 preview image on the debug display\n"},
    {"OnePixelPreviewScreen",
     {"-x"},
     1,
     1,
     24,
     "ERROR: Unable to make a 16x16 preview image on the debug display\n"},
    {"PreviewDisplayOfAnotherDepth",
     {},
     64,
     48,
     16,
     "ERROR: Unable to show a preview of depth 24 on the debug display of depth 16\n"},
};

class PreviewCannotBeMade : public ProgramTest, public testing::WithParamInterface<PreviewCase> {};

// The preview is closed with one ERROR line and the frames go on; a stop ends the run as usual.
TEST_P(PreviewCannotBeMade, ItIsClosedAndTheCaptureGoesOn) {
  const PreviewCase& c = GetParam();
  CXvfb xvfb(64, 48);
  CXvfb preview(c.width, c.height, c.depth);
  ASSERT_TRUE(xvfb.Ok());
  ASSERT_TRUE(preview.Ok());
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-i", "0.01", "-d" + preview.Name()});
  // The connections to the preview display's server, this one included.
  Display* observer = XOpenDisplay(preview.Name().c_str());
  ASSERT_NE(observer, nullptr);
  const int before = CountServerClients(observer);
  ASSERT_GE(before, 1);
  CProgram program(PROGRAM_PATH, args, Env({{"DISPLAY", xvfb.Name()}}), false);
  ASSERT_TRUE(program.Started());
  for (const int64_t end = NowMs() + kPatienceMs; NowMs() < end; usleep(10000))
    if (CallsOf("sendrgb").size() >= 3) break;
  EXPECT_GE(CallsOf("sendrgb").size(), 3u);
  EXPECT_EQ(CountServerClients(observer), before);
  XCloseDisplay(observer);

  program.Signal(SIGINT);
  EXPECT_EQ(program.Finish(), 0);
  EXPECT_EQ(program.Err(), c.err);
  EXPECT_EQ(program.Out(), kGammaLine + std::string("Connecting to tiravaned\n") +
                               "Connection to tiravaned opened\ncaught SIGINT\nExiting\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewCannotBeMade, testing::ValuesIn(kPreviewCases),
                         [](const testing::TestParamInfo<PreviewCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
