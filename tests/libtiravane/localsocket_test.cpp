// The library and the daemon on the daemon's local socket: when the library takes it, when it
// falls back to TCP, and how the daemon makes, guards and removes the socket file. Each daemon's
// folder is its XDG_RUNTIME_DIR (CDaemon); a test gives the library the same one to find it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "daemon.h"
#include "tempdir.h"
#include "tiravane.h"

namespace {

constexpr int kTimeoutUs = 2000000;

// XDG_RUNTIME_DIR for the library in this process while it lives; the old value after.
class CRuntimeDir {
 public:
  explicit CRuntimeDir(const std::string& dir) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~CRuntimeDir() {
    if (m_had)
      setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  CRuntimeDir(const CRuntimeDir&) = delete;
  CRuntimeDir& operator=(const CRuntimeDir&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};

bool IsSocket(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0;
}

// Connects a library handle to address and the daemon's port, shows one red frame and waits
// for it on the daemon's text output; then true when the daemon logged the client as local
// (this process on its socket) and not over TCP. ok false: the connect failed.
bool ConnectsLocally(CDaemon& daemon, const char* address, bool* ok) {
  void* h = tiravane_init();
  *ok = tiravane_connect(h, address, daemon.Port(), kTimeoutUs) != 0;
  if (*ok) {
    int rgb[3] = {255, 0, 0};
    tiravane_setscanrange(h, 1, 1);
    tiravane_addpixelxy(h, 0, 0, rgb);
    *ok = tiravane_sendrgb(h, 1, nullptr) != 0 &&
          daemon.WaitForLine([](const std::string& l) { return l == "out 255,0,0"; });
  }
  EXPECT_TRUE(*ok) << tiravane_geterror(h) << daemon.Stderr();
  tiravane_destroy(h);
  const std::string local = "connected from local:" + std::to_string(getpid()) + "\n";
  return daemon.Stderr().find(local) != std::string::npos;
}

const std::string kOneLight = CDaemon::TextConfig(1);

TEST(LocalSocket, LoopbackAddressesGoOverTheLocalSocket) {
  for (const char* address : {static_cast<const char*>(nullptr), "127.0.0.1", "127.0.0.53",
                              "localhost", "::1", "[::1]"}) {
    SCOPED_TRACE(address ? address : "null");
    CDaemon daemon(kOneLight);
    ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
    EXPECT_TRUE(daemon.WaitForStderr("listening on " + daemon.LocalSocket() + "\n"));
    struct stat st = {};
    ASSERT_EQ(stat(daemon.LocalSocket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    CRuntimeDir runtime(daemon.Dir());
    bool ok = false;
    EXPECT_TRUE(ConnectsLocally(daemon, address, &ok)) << daemon.Stderr();
  }
}

// The service runs with umask 0077; its socket must still let in every user, as loopback TCP does.
TEST(LocalSocket, TheSocketIsForEveryUserWhateverTheUmask) {
  const mode_t old = umask(0077);
  CDaemon daemon(kOneLight);
  umask(old);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  struct stat st = {};
  ASSERT_EQ(stat(daemon.LocalSocket().c_str(), &st), 0) << daemon.Stderr();
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST(LocalSocket, AnAbsolutePathIsTheSocketItself) {
  CDaemon daemon(kOneLight);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  bool ok = false;
  EXPECT_TRUE(ConnectsLocally(daemon, daemon.LocalSocket().c_str(), &ok)) << daemon.Stderr();
  void* h = tiravane_init();
  const std::string missing = daemon.Dir() + "/missing.sock";
  EXPECT_FALSE(tiravane_connect(h, missing.c_str(), -1, kTimeoutUs));
  EXPECT_EQ(tiravane_geterror(h), "cannot connect to " + missing + ": No such file or directory");
  tiravane_destroy(h);
}

// A place where the library must not take a socket, or finds none that answers: it goes over TCP
// as asked, without a word of it.
struct SFallback {
  const char* name;
  const char* daemonkeys;
  // Readies the daemon's folder; returns the XDG_RUNTIME_DIR the library gets.
  std::function<std::string(CDaemon& daemon, const std::string& spare)> prepare;
};

void PrintTo(const SFallback& f, std::ostream* out) { *out << f.name; }

class LocalFallbackTest : public testing::TestWithParam<SFallback> {};

TEST_P(LocalFallbackTest, GoesOverTcp) {
  CDaemon daemon(CDaemon::TextConfig(1, GetParam().daemonkeys));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CTempDir spare;
  CRuntimeDir runtime(GetParam().prepare(daemon, spare.Path()));
  bool ok = false;
  EXPECT_FALSE(ConnectsLocally(daemon, "127.0.0.1", &ok)) << daemon.Stderr();
  EXPECT_TRUE(ok);
  EXPECT_NE(daemon.Stderr().find("connected from 127.0.0.1:"), std::string::npos);
}

// A socket file that nobody listens on.
void MakeStaleSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalFallbackTest,
    testing::Values(SFallback{"SocketOff", "socket = off",
                              [](CDaemon& d, const std::string&) {
                                EXPECT_FALSE(Exists(d.LocalSocket()));
                                EXPECT_EQ(d.Stderr().find("listening on /"), std::string::npos);
                                return d.Dir();
                              }},
                    SFallback{"GroupMayWrite", "",
                              [](CDaemon& d, const std::string&) {
                                chmod(d.Dir().c_str(), 0770);
                                return d.Dir();
                              }},
                    SFallback{"OthersMayWrite", "",
                              [](CDaemon& d, const std::string&) {
                                chmod(d.Dir().c_str(), 0703);
                                return d.Dir();
                              }},
                    SFallback{"ALinkToTheFolder", "",
                              [](CDaemon& d, const std::string& spare) {
                                const std::string link = spare + "/runtime";
                                EXPECT_EQ(symlink(d.Dir().c_str(), link.c_str()), 0);
                                return link;
                              }},
                    SFallback{"StaleSocket", "socket = off",
                              [](CDaemon& d, const std::string&) {
                                MakeStaleSocket(d.LocalSocket());
                                return d.Dir();
                              }},
                    SFallback{"NoSocketThere", "",
                              [](CDaemon&, const std::string& spare) { return spare; }}),
    [](const testing::TestParamInfo<SFallback>& info) { return info.param.name; });

TEST(LocalSocket, AFolderOfAnotherUserIsNotTrusted) {
  CDaemon daemon(kOneLight);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  if (chown(daemon.Dir().c_str(), geteuid() + 1, -1) != 0) GTEST_SKIP() << "cannot chown";
  CRuntimeDir runtime(daemon.Dir());
  bool ok = false;
  EXPECT_FALSE(ConnectsLocally(daemon, "127.0.0.1", &ok)) << daemon.Stderr();
}

TEST(LocalSocket, AllowWithoutLoopbackRefusesLocalPeers) {
  CDaemon daemon(CDaemon::TextConfig(1, "allow = 192.0.2.0/24"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CRuntimeDir runtime(daemon.Dir());
  void* h = tiravane_init();
  EXPECT_FALSE(tiravane_connect(h, "127.0.0.1", daemon.Port(), kTimeoutUs));
  // Closed (or reset, the hello unread) at once; the peer text stays the address asked for.
  const std::string error = tiravane_geterror(h);
  EXPECT_NE(error.find("tiravaned at 127.0.0.1:" + std::to_string(daemon.Port())),
            std::string::npos)
      << error;
  tiravane_destroy(h);
  EXPECT_TRUE(daemon.WaitForStderr("connection from local:" + std::to_string(getpid()) +
                                   " closed: not allowed\n"))
      << daemon.Stderr();
}

TEST(LocalSocket, ASecondDaemonLeavesALiveSocketAlone) {
  CDaemon first(kOneLight);
  ASSERT_TRUE(first.Ok()) << first.Stderr();
  CDaemon second(CDaemon::TextConfig(1, "socket = " + first.LocalSocket()));
  ASSERT_TRUE(second.Ok()) << second.Stderr();
  EXPECT_TRUE(second.WaitForStderr("tiravaned: warning: cannot listen on " + first.LocalSocket() +
                                   ": a daemon answers there; going on with TCP alone\n"))
      << second.Stderr();
  EXPECT_EQ(second.Stop(), 0);
  CRuntimeDir runtime(first.Dir());
  bool ok = false;
  EXPECT_TRUE(ConnectsLocally(first, "127.0.0.1", &ok)) << first.Stderr();
}

TEST(LocalSocket, AStaleFileIsTakenOverAndTheFileGoesAtTheEnd) {
  CDaemon daemon(kOneLight);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const std::string path = daemon.LocalSocket();
  // Killed, it leaves its file; started again, it takes the file back.
  daemon.Kill();
  ASSERT_TRUE(IsSocket(path));
  ASSERT_TRUE(daemon.Restart()) << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr("listening on " + path + "\n", 2)) << daemon.Stderr();
  {
    CRuntimeDir runtime(daemon.Dir());
    bool ok = false;
    EXPECT_TRUE(ConnectsLocally(daemon, "127.0.0.1", &ok)) << daemon.Stderr();
  }
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_FALSE(Exists(path));
}

TEST(LocalSocket, AReloadLeavesTheSocketAsItWas) {
  CDaemon daemon(kOneLight);
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  daemon.Rewrite(CDaemon::TextConfig(1, "socket = off"));
  kill(daemon.Pid(), SIGHUP);
  EXPECT_TRUE(daemon.WaitForStderr(
      "tiravaned: warning: reload: socket off takes effect at the next start\n"))
      << daemon.Stderr();
  CRuntimeDir runtime(daemon.Dir());
  bool ok = false;
  EXPECT_TRUE(ConnectsLocally(daemon, "127.0.0.1", &ok)) << daemon.Stderr();
}

TEST(LocalSocket, AFileThatIsNoSocketIsLeftAlone) {
  CTempDir dir;
  const std::string path = dir.Path() + "/not.sock";
  std::ofstream(path) << "keep\n";
  CDaemon daemon(CDaemon::TextConfig(1, "socket = " + path));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr("tiravaned: warning: cannot listen on " + path +
                                   ": not a socket; going on with TCP alone\n"))
      << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
  std::ifstream kept(path);
  std::string line;
  EXPECT_TRUE(std::getline(kept, line) && line == "keep");
}

}  // namespace
