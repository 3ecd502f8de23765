// tiravanectl as a program against a real daemon: every command and what it prints, its errors
// and exit status, the token it sends, and the lock and sleep examples run as they ship.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "childprocess.h"
#include "daemon.h"
#include "readfile.h"
#include "tempdir.h"

namespace {

// A status of -1 means that the program did not start or did not exit by itself; an exit status is
// 0 to 255, so the two cannot be confused.
struct SRun {
  int status = -1;
  std::string out, err;
};

// Runs args (args[0] a program's path) to its end, at most 20 s.
SRun RunProgram(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) {
  const std::string errpath = dir + "/run-stderr.log";
  // Tests run several programs in one folder, and text left by an earlier run must not be taken
  // for this one's errors.
  unlink(errpath.c_str());
  SRun run;
  {
    CChildProcess child(args, env, errpath, true);
    if (!child.Ok()) return run;
    char buffer[4096];
    for (;;) {
      pollfd p = {child.StdoutFd(), POLLIN, 0};
      // Each wait for output has 20 s of its own. A timeout, a failed poll and the end of the
      // output all leave the loop, and what was read so far is kept.
      if (poll(&p, 1, 20000) != 1) break;
      const ssize_t n = read(child.StdoutFd(), buffer, sizeof(buffer));
      if (n <= 0) break;
      run.out.append(buffer, static_cast<size_t>(n));
    }
    // Waiting comes after the output is drained: a child that filled the pipe would block in its
    // write and never exit if nobody read.
    const int status = child.Wait(20000);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  run.err = ReadFile(errpath);
  return run;
}

// Has to contain a slash, since ExamplesTest takes the folder before the last one for its PATH.
const std::string kCtl = TIRAVANECTL_PATH;

// A daemon with one LED and one light. The extra text lands in the [daemon] section as the third
// line of the file and must end with a newline, or it would run into [output out].
std::string Config(const std::string& extra = "") {
  return "[daemon]\nfade = 0\n" + extra +
         "[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 1\n"
         "[light a]\noutput = out\nleds = 0\nhscan = 0 1\nvscan = 0 1\n";
}

// gtest builds a new fixture for each test, so each starts with a daemon of its own, and no state
// carries over from one test to the next.
class CtlTest : public testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on to talk to a
    // daemon that never started.
    ASSERT_TRUE(m_daemon.Ok()) << m_daemon.Stderr();
    m_web = "127.0.0.1:" + std::to_string(m_daemon.WebPort());
  }
  SRun Ctl(std::vector<std::string> words) {
    // The address goes in front of the given words, so these may begin with a further option such
    // as --token-file as well as with a command.
    words.insert(words.begin(), {kCtl, "-w", m_web});
    return RunProgram(m_daemon.Dir(), words);
  }

  // Port 0 lets the system choose a free port, so tests can run side by side; SetUp asks the
  // daemon which one it got.
  CDaemon m_daemon{Config(), {"-w", "127.0.0.1:0"}};
  std::string m_web;
};

// The steps share one daemon and build on each other, so their order matters. The 40% set first
// survives the change of colour and switching off, 75% set while off does not switch the lights
// on, and the final reload keeps both the brightness and the mode.
TEST_F(CtlTest, EveryCommandPrintsTheStateTheDaemonAnswers) {
  const struct {
    std::vector<std::string> words;
    const char* out;
  } steps[] = {
      {{"status"}, "on, brightness 100%, capture\n"},
      {{"brightness", "0.4"}, "on, brightness 40%, capture\n"},
      {{"colour", "ff8800"}, "on, brightness 40%, lamp #ff8800\n"},
      {{"off"}, "off, brightness 40%, lamp #ff8800\n"},
      {{"brightness", "75%"}, "off, brightness 75%, lamp #ff8800\n"},
      {{"on"}, "on, brightness 75%, lamp #ff8800\n"},
      {{"capture"}, "on, brightness 75%, capture\n"},
      {{"reload"}, "config reloaded; on, brightness 75%, capture\n"},
  };
  for (const auto& step : steps) {
    const SRun run = Ctl(step.words);
    EXPECT_EQ(run.status, 0) << step.words[0] << ": " << run.err;
    EXPECT_EQ(run.out, step.out) << step.words[0];
    EXPECT_EQ(run.err, "") << step.words[0];
  }
}

TEST_F(CtlTest, IdentifyShowsAPatternAboveTheLightsAndSaysWhatIsWrong) {
  const SRun led = Ctl({"identify", "led", "out", "0"});
  EXPECT_EQ(led.status, 0) << led.err;
  EXPECT_EQ(led.out, "pattern led runs, for at most 120 s\n");
  // The daemon writes its output in its own time, so the test waits for the line instead of
  // reading the file once.
  EXPECT_TRUE(m_daemon.WaitForLine([](const std::string& l) { return l == "out 255,255,255"; }));
  // The config has leds = 1, so 0 is the sole valid number and 1 is the first one past the end.
  // The command line accepts it; the refusal comes from the daemon.
  const SRun wrong = Ctl({"identify", "led", "out", "1"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "tiravanectl: led: a whole number from 0 to 0, an LED of output out\n");
  const SRun off = Ctl({"identify", "off"});
  EXPECT_EQ(off.out, "no pattern runs\n");
  EXPECT_TRUE(m_daemon.WaitForLine([](const std::string& l) { return l == "out 0,0,0"; }));
}

TEST_F(CtlTest, ErrorsSayWhyAndEndWithStatusOne) {
  // Follows errors in the command words. The unreadable token file is reported without it, since
  // the words were right there.
  const std::string usage =
      "usage: tiravanectl [-w ADDRESS:PORT] [--token-file FILE] COMMAND\n"
      "       tiravanectl -h | --version\n";
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"brightness", "1.5"},
       "tiravanectl: brightness needs a number from 0 to 1 (or 0% to 100%), not 1.5\n" + usage},
      {{"colour", "#ff88"},
       "tiravanectl: colour needs RRGGBB in hexadecimal, such as ff8800, not #ff88\n" + usage},
      {{"dim"}, "tiravanectl: unknown command dim\n" + usage},
      {{}, "tiravanectl: a command is needed\n" + usage},
      {{"--token-file", "/nonexistent/token", "off"},
       "tiravanectl: cannot read /nonexistent/token: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const SRun run = Ctl(c.words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Nothing changed meanwhile.
  EXPECT_EQ(Ctl({"status"}).out, "on, brightness 100%, capture\n");

  // A config with an error: the daemon's FILE:LINE, and nothing changes.
  m_daemon.Rewrite(Config("silence = slow\n"));
  // The bad setting is the third line of the rewritten file, after [daemon] and fade = 0, hence
  // the :3: in the message.
  const SRun reload = Ctl({"reload"});
  EXPECT_EQ(reload.status, 1);
  EXPECT_EQ(reload.err, "tiravanectl: reload: " + m_daemon.Dir() +
                            "/tiravaned.conf:3: silence must be seconds above 0, at most 3600\n");

  // No daemon there.
  m_daemon.Stop();
  // m_web is a copy of the address and outlives the daemon, so the connection goes to a port where
  // nothing listens any more.
  const SRun gone = Ctl({"off"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "tiravanectl: cannot connect to " + m_web +
                          ": Connection refused (is "
                          "tiravaned running, with its web view at " +
                          m_web + "?)\n");
  EXPECT_EQ(RunProgram(m_daemon.Dir(), {kCtl, "-w", "nowhere", "status"}).err,
            "tiravanectl: -w needs ADDRESS:PORT, the port 0 to 65535, not nowhere\n");
}

TEST(CtlProgramTest, HelpVersionAndTheTokenItSends) {
  CTempDir dir;
  const SRun help = RunProgram(dir.Path(), {kCtl, "-h"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
  EXPECT_EQ(help.out.rfind("usage: tiravanectl [-w ADDRESS:PORT] [--token-file FILE] COMMAND\n", 0),
            0u);
  EXPECT_NE(help.out.find("  colour RRGGBB "), std::string::npos);
  const SRun version = RunProgram(dir.Path(), {kCtl, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tiravanectl ", 0), 0u);

  // A stand-in for a daemon beyond loopback that refuses the token: what arrives, and what the
  // command makes of the refusal.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Listening begins before the program is started, so its connection waits in the queue even if
  // the thread has not reached accept yet.
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string web = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  std::string request;
  std::thread server([&] {
    const int fd = accept(listener, nullptr, nullptr);
    char buffer[4096];
    // The request may arrive in pieces. It is complete once the blank line (4 bytes) and the 15
    // bytes of {"power":"off"} are there; answering earlier could close the connection while the
    // client still sends.
    while (request.find("\r\n\r\n") == std::string::npos ||
           request.size() < request.find("\r\n\r\n") + 4 + 15) {
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string body = "{\"ok\":false,\"error\":\"the token is wrong\"}";
    const std::string reply =
        "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!write(fd, reply.data(), reply.size());
    close(fd);
  });
  const std::string token = dir.Path() + "/token";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program reads it. Its newline must not become part of the token sent.
  std::ofstream(token) << "s3cret\n";
  const SRun refused = RunProgram(dir.Path(), {kCtl, "-w", web, "--token-file", token, "off"});
  // The thread writes request without a lock, so the checks below may read it only after the join.
  server.join();
  close(listener);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tiravanectl: not allowed to steer: the token is wrong\n");
  EXPECT_EQ(request.rfind("POST /api/control HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nHost: " + web + "\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nAuthorization: Bearer s3cret\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.substr(request.size() - 15), "{\"power\":\"off\"}");
}

// The examples as the package ships them, run by sh with this build's tiravanectl first in PATH.
class ExamplesTest : public CtlTest {
 protected:
  // Runs name with sh and the given arguments. PATH begins with the folder of kCtl, so that a
  // plain tiravanectl in a script finds this build, and the mark file lies in the daemon's own
  // folder, apart from those of other tests.
  SRun Example(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", std::string(PACKAGING_DIR) + "/" + name});
    const std::string bin = kCtl.substr(0, kCtl.rfind('/'));
    return RunProgram(m_daemon.Dir(), args,
                      {"PATH=" + bin + ":/usr/bin:/bin", "TIRAVANE_WEB=" + m_web,
                       "TIRAVANE_SLEEP_MARK=" + m_daemon.Dir() + "/mark", "TIRAVANE_SLEEP_FADE=0"});
  }
  std::string Status() { return Ctl({"status"}).out; }
};

TEST_F(ExamplesTest, TheLockerRunsWithTheLightsOff) {
  const std::string during = m_daemon.Dir() + "/during";
  // The "locker" notes the state while it runs, and ends with a status of its own.
  const std::vector<std::string> locker = {
      "sh", "-c", "tiravanectl -w " + m_web + " status >" + during + "; exit 3"};
  SRun run = Example("tiravane-lock", locker);
  // 3 is the locker's own exit status, so seeing it here shows that the script passes it on rather
  // than reporting its own last command.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(ReadFile(during), "off, brightness 100%, capture\n");
  EXPECT_EQ(Status(), "on, brightness 100%, capture\n");
  // Off before the lock: off after it too.
  Ctl({"off"});
  run = Example("tiravane-lock", locker);
  EXPECT_EQ(ReadFile(during), "off, brightness 100%, capture\n");
  EXPECT_EQ(Status(), "off, brightness 100%, capture\n");
  // Without a command to run as the locker the script has to fail.
  EXPECT_EQ(Example("tiravane-lock", {}).status, 1);
}

// The first round shows off before and on after. The second starts with the lights off, where a
// post that simply switched on would fail: the script has to bring back what pre found.
TEST_F(ExamplesTest, TheSleepHookSwitchesOffBeforeAndOnAfter) {
  EXPECT_EQ(Example("tiravane-sleep", {"pre", "suspend"}).status, 0);
  EXPECT_EQ(Status(), "off, brightness 100%, capture\n");
  EXPECT_EQ(Example("tiravane-sleep", {"post", "suspend"}).status, 0);
  EXPECT_EQ(Status(), "on, brightness 100%, capture\n");
  // Lights that were off stay off through a hibernation.
  Ctl({"off"});
  EXPECT_EQ(Example("tiravane-sleep", {"pre", "hibernate"}).status, 0);
  EXPECT_EQ(Example("tiravane-sleep", {"post", "hibernate"}).status, 0);
  EXPECT_EQ(Status(), "off, brightness 100%, capture\n");
}

}  // namespace
