// A private tiravaned for one test: the built daemon started with a config text in a fresh
// mkdtemp folder, forced onto 127.0.0.1 with a free port (-l 127.0.0.1:0) and without its web
// view unless extra asks for one (-w 127.0.0.1:0), its standard error
// going to DIR/stderr.log. The folder is its XDG_RUNTIME_DIR too, so its local socket is
// DIR/tiravaned-PORT.sock (LocalSocket()), which a library reaches only when it is given the same
// XDG_RUNTIME_DIR: other clients test TCP. The constructor waits (bounded) for the "listening on"
// line and takes the port from it; the destructor kills the daemon and removes the folder.
//
//   CDaemon daemon(CDaemon::TextConfig(3));
//   ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
//   ... connect to 127.0.0.1:daemon.Port() ...
//   std::string line;
//   ASSERT_TRUE(daemon.WaitForLine(
//       [](const std::string& l) { return l == "out 255,0,0 0,0,0 0,0,0"; }, &line));
//   EXPECT_EQ(daemon.Stop(), 0);
#ifndef TIRAVANE_TESTS_DAEMON_H
#define TIRAVANE_TESTS_DAEMON_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDaemon {
 public:
  struct SOptions {
    // Standard error to a pipe that is read only up to the "listening on" line and then only
    // when Stderr() is called: a log reader that stalls.
    bool stderrpipe = false;
    // When positive, the daemon starts with this descriptor limit (RLIMIT_NOFILE, soft and hard).
    int maxfiles = 0;
  };

  // config: the config file's text; every "@DIR@" in it becomes the temp folder's path, so that a
  // text output can write to "@DIR@/out.txt". extra: further command-line arguments (e.g. "-v").
  explicit CDaemon(const std::string& config, const std::vector<std::string>& extra = {});
  CDaemon(const std::string& config, const std::vector<std::string>& extra, SOptions options);
  ~CDaemon();
  CDaemon(const CDaemon&) = delete;
  CDaemon& operator=(const CDaemon&) = delete;

  // A config with one text output "out" writing to "@DIR@/out.txt" (one LED per light, gamma 1,
  // order rgb) and lights "l0".."l<n-1>" that split the screen width into n equal columns of the
  // full height, light i on LED i. daemonkeys: extra lines for [daemon], such as "silence = 0.3".
  static std::string TextConfig(int nrlights, const std::string& daemonkeys = "");

  // True while the last start reached "listening on".
  bool Ok() const { return m_port > 0; }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  const std::string& Dir() const { return m_dir; }
  // Where its local socket is, with the default socket = auto.
  std::string LocalSocket() const;
  // Everything the daemon (all its runs) wrote to standard error; with stderrpipe, what it wrote
  // to the pipe so far, read now.
  std::string Stderr() const;
  // The port of the web view on 127.0.0.1, from this run's "web view on" line, waiting for it at
  // most 10 s; 0 when it does not come.
  int WebPort() const;

  // SIGTERM, then waits (bounded, SIGKILL after 10 s): the exit status, or 128 + signal number
  // when a signal ended it. When the daemon ended by itself while starting (a bad config), its
  // exit status then; else -1 when it was not running.
  int Stop();
  // SIGKILL and wait.
  void Kill();
  // SIGSTOP / SIGCONT: a daemon that does not answer while its sockets stay open.
  void Pause();
  void Resume();
  // Stops the daemon if it runs (SIGTERM) and starts it again on the same port with the same
  // config. The text output's file starts afresh, and so does WaitForLine's position.
  bool Restart();

  // Writes config over the daemon's config file ("@DIR@" replaced as at the start), for a
  // reload (SIGHUP); a Restart reads it too.
  void Rewrite(const std::string& config);
  // Waits, at most timeoutms, until standard error holds text count times in all.
  bool WaitForStderr(const std::string& text, int count = 1, int timeoutms = 10000) const;

  // All lines of a file in the folder (default: the text output of TextConfig).
  std::vector<std::string> Lines(const std::string& file = "out.txt") const;
  // Waits, at most timeoutms, for a line of the file that matches, scanning only lines after
  // the one the previous successful wait returned. Stores the line in *found when not null.
  bool WaitForLine(const std::function<bool(const std::string&)>& match,
                   std::string* found = nullptr, int timeoutms = 10000,
                   const std::string& file = "out.txt");
  // Makes the next WaitForLine start after the lines written so far.
  void SkipLines(const std::string& file = "out.txt");

 private:
  bool Start(const std::string& listen);

  std::string m_dir;
  std::vector<std::string> m_extra;
  SOptions m_options;
  int m_stderrpipe = -1;             // the read end, with stderrpipe
  mutable std::string m_stderrtext;  // what was read from it
  pid_t m_pid = -1;
  int m_port = 0;
  int m_exitstatus = -1;  // of a daemon that ended while starting
  size_t m_runstart = 0;  // where this run's lines start in Stderr()
  // Lines of each file already passed by WaitForLine.
  std::map<std::string, size_t> m_seen;
};

#endif
