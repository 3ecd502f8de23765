// Malformed and abusive clients against a real daemon: each case does its damage on its own
// connection while a well-behaved client keeps being served.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "daemon.h"
#include "lineclient.h"

namespace {

struct SAbuse {
  const char* name;
  // Does the damage; port is the daemon's. Failures are reported with gtest's EXPECTs.
  std::function<void(CDaemon& daemon)> run;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const SAbuse& abuse, std::ostream* out) { *out << abuse.name; }

void ExpectLineTooLongAndClose(CDaemon& daemon, const std::string& text) {
  CLineClient abuser(daemon.Port());
  // The daemon may close before taking all of it: the sending side need not succeed.
  abuser.Send(text);
  std::string line;
  ASSERT_TRUE(abuser.ReadLine(line));
  EXPECT_EQ(line, "error line too long");
  EXPECT_TRUE(abuser.WaitClosed());
}

// The names become parts of gtest test names, so they must be unique and made of letters and
// digits.
const SAbuse kAbuses[] = {
    {"LineTooLongWithoutNewline",
     [](CDaemon& daemon) { ExpectLineTooLongAndClose(daemon, std::string(70000, 'a')); }},
    {"LineTooLongWithNewline",
     [](CDaemon& daemon) {
       // 65536 bytes before the newline is one more than the longest line accepted in the next
       // case, so a newline that comes too late does not save the line.
       ExpectLineTooLongAndClose(daemon, std::string(65536, 'b') + "\nping\n");
     }},
    {"LongestLineIsFine",
     [](CDaemon& daemon) {
       CLineClient client(daemon.Port());
       // 65535 bytes and the newline: at the bound, so answered as a request.
       std::string line = "ping" + std::string(65531, ' ');
       // The complaint about the missing hello shows that the line was read as a ping and not
       // refused for its length; the greeting after it shows that the connection is still open.
       EXPECT_EQ(client.Ask(line), "error hello expected");
       EXPECT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
     }},
    {"BinaryJunk",
     [](CDaemon& daemon) {
       CLineClient client(daemon.Port());
       // The fixed seed yields the same bytes on each run, so a failure can be repeated.
       std::mt19937 random(7);
       std::string junk;
       for (int i = 0; i < 20000; i++) junk += static_cast<char>(random() % 256);
       // The newline in front of hello ends whatever unfinished line the junk leaves behind, so
       // the greeting stands on a line of its own.
       ASSERT_TRUE(client.Send(junk + "\nhello 1\n"));
       std::string line;
       // How many lines the junk makes depends on the newlines in it, so error replies are read
       // until the greeting appears. If the connection ends first, the check after the loop fails.
       while (client.ReadLine(line) && line != "hello tiravaned 1")
         EXPECT_EQ(line.rfind("error ", 0), 0u) << line;
       EXPECT_EQ(line, "hello tiravaned 1");
       EXPECT_EQ(client.Ask("ping"), "ok 0");
     }},
    {"MalformedRequestsKeepTheConnection",
     [](CDaemon& daemon) {
       CLineClient client(daemon.Port());
       EXPECT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
       for (const char* request : {"rgb 1 1 2 3", "rgb 1 1 2 3 4 5 999", "priority -1", "rgb",
                                   "lights please", "\x1b[2J", "rgb 1 1 2 3 4 5 6 7"})
         EXPECT_EQ(client.Ask(request).rfind("error ", 0), 0u) << request;
       EXPECT_EQ(client.Ask("ping"), "ok 0");
     }},
    {"NeverReadsItsReplies",
     [](CDaemon& daemon) {
       CLineClient abuser(daemon.Port());
       // Keeps a blocked send from hanging the test. Since a timeout can end the loop as well as a
       // drop can, the daemon's log is checked too.
       timeval timeout = {10, 0};
       setsockopt(abuser.Fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
       ASSERT_TRUE(abuser.Send("hello 1\n"));
       std::string requests;
       // 10000 requests of 7 bytes make 70000 bytes a batch, sent up to 2000 times.
       for (int i = 0; i < 10000; i++) requests += "lights\n";
       // Each lights request asks for several times its size; the daemon must give up on it.
       bool dropped = false;
       for (int i = 0; i < 2000 && !dropped; i++) dropped = !abuser.Send(requests);
       EXPECT_TRUE(dropped);
       EXPECT_NE(daemon.Stderr().find("dropped: it does not read its replies"), std::string::npos);
     }},
    {"TooManyClients",
     [](CDaemon& daemon) {
       // The daemon allows 8; the served client is one of them.
       std::vector<std::unique_ptr<CLineClient>> others;
       // These 7 and the well-behaved client fill the 8 places, so the next connection is the
       // first one too many.
       for (int i = 0; i < 7; i++) {
         others.push_back(std::make_unique<CLineClient>(daemon.Port()));
         EXPECT_EQ(others.back()->Ask("hello 1"), "hello tiravaned 1");
       }
       CLineClient extra(daemon.Port());
       std::string line;
       EXPECT_TRUE(extra.ReadLine(line));
       EXPECT_EQ(line, "error too many clients");
       EXPECT_TRUE(extra.WaitClosed());
       // A place frees when one leaves.
       others.pop_back();
       std::string reply;
       // The daemon may notice the departure a little later, so a new connection is tried up to
       // 100 times until one is greeted.
       for (int i = 0; i < 100 && reply != "hello tiravaned 1"; i++)
         reply = CLineClient(daemon.Port()).Ask("hello 1");
       EXPECT_EQ(reply, "hello tiravaned 1");
     }},
    {"HalfALineThenGone",
     [](CDaemon& daemon) {
       CLineClient client(daemon.Port());
       EXPECT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
       // There is no newline, so the daemon holds an incomplete request when the client goes out
       // of scope.
       ASSERT_TRUE(client.Send("rgb 1 255 255"));
     }},
    {"ResetWithUnreadReplies",
     [](CDaemon& daemon) {
       CLineClient client(daemon.Port());
       std::string requests = "hello 1\n";
       for (int i = 0; i < 1000; i++) requests += "lights\n";
       ASSERT_TRUE(client.Send(requests));
       // Lingering for zero seconds makes close send a reset instead of an orderly end, while
       // replies may still be on their way.
       linger reset = {1, 0};
       setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
     }},
    {"FloodOfFramesFromALowerPriority",
     [](CDaemon& daemon) {
       CLineClient flooder(daemon.Port());
       EXPECT_EQ(flooder.Ask("hello 1"), "hello tiravaned 1");
       EXPECT_EQ(flooder.Ask("priority 255"), "ok");
       std::string frames;
       for (int i = 0; i < 20000; i++) frames += "rgb 0 255 255 255 255 255 255\n";
       ASSERT_TRUE(flooder.Send(frames));
       // The next line to arrive must be the answer to ping, so none of the 20000 frames may have
       // drawn a reply.
       EXPECT_EQ(flooder.Ask("ping"), "ok 0");
     }},
    {"ManyPipelinedRequests",
     [](CDaemon& daemon) {
       CLineClient client(daemon.Port());
       std::string requests = "hello 1\n";
       // Sent without waiting for answers: the replies must come back complete and in order, the
       // greeting first and then 5000 times ok 0.
       for (int i = 0; i < 5000; i++) requests += "ping\n";
       ASSERT_TRUE(client.Send(requests));
       std::string line;
       ASSERT_TRUE(client.ReadLine(line));
       EXPECT_EQ(line, "hello tiravaned 1");
       int answers = 0;
       while (answers < 5000 && client.ReadLine(line) && line == "ok 0") answers++;
       EXPECT_EQ(answers, 5000);
     }},
};

class AbuseTest : public testing::TestWithParam<SAbuse> {};

// Runs each row of kAbuses between two frames of a client with priority 0. The second frame has
// other colours than the first, so its output line proves that the daemon still took requests
// after the damage. The final Stop expects exit status 0, so a daemon that crashed on the way
// fails the test as well.
TEST_P(AbuseTest, WellBehavedClientIsStillServed) {
  // Two lights, hence six colour values in a frame and the reply lights 2; the limit of 8 clients
  // is what TooManyClients counts on.
  CDaemon daemon(CDaemon::TextConfig(2, "clients = 8"));
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  CLineClient good(daemon.Port());
  ASSERT_EQ(good.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(good.Ask("priority 0"), "ok");
  ASSERT_EQ(good.Ask("rgb 1 1 2 3 4 5 6"), "ok");

  GetParam().run(daemon);

  // Sent first, so that a long case cannot have outlasted the silence time.
  EXPECT_EQ(good.Ask("rgb 1 6 5 4 3 2 1"), "ok");
  EXPECT_EQ(good.Ask("ping"), "ok 1");
  EXPECT_TRUE(daemon.WaitForLine([](const std::string& l) { return l == "out 6,5,4 3,2,1"; }));
  EXPECT_EQ(good.Ask("lights"), "lights 2");
  EXPECT_EQ(daemon.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, AbuseTest, testing::ValuesIn(kAbuses),
                         [](const testing::TestParamInfo<SAbuse>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
