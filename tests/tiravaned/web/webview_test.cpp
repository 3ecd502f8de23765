// The web view of a running daemon over loopback HTTP: what it serves, that it follows the
// lights, and that a stop or a flood of connections finds it bounded (the hostile peers are in
// webhostile_test.cpp).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/addresses.h"
#include "config/config.h"
#include "daemon.h"
#include "freeport.h"
#include "lineclient.h"
#include "procfs.h"
#include "webclient.h"
#include "webserver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls GET path until its body holds every one of parts.
bool WaitForBody(int port, const std::string& path, const std::vector<std::string>& parts,
                 std::string* body) {
  // Each round overwrites *body, and all the parts must stand in one and the same response, in
  // whatever order. On a timeout the last body stays in *body, so a failing test can print what
  // the daemon really answered.
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    *body = Http(port, "GET", path).body;
    bool all = true;
    for (const std::string& part : parts) all = all && body->find(part) != std::string::npos;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The greeting is checked with EXPECT, which notes a wrong answer and still hands the client back,
// since ASSERT can't be used in a function that returns a value.
std::unique_ptr<CLineClient> LightClient(int port) {
  auto client = std::make_unique<CLineClient>(port);
  EXPECT_EQ(client->Ask("hello 1"), "hello tiravaned 1");
  return client;
}

// Port 0 lets the kernel choose a free port, so test runs side by side don't collide; each test
// then asks WebPort() for the port it got.
const char kWeb[] = "127.0.0.1:0";

// Follows one set of colours through every view of it: the output's own text line, the JSON state,
// the layout, an event and the metrics. The text line is waited for first, so the views are read
// once the colours have gone out.
TEST(WebViewTest, StateAndMetricsShowWhatTheDaemonDoes) {
  // Gamma and channel order: the view shows the LEDs' colours as they go out, order undone.
  CDaemon daemon(
      "[daemon]\nsilence = 60\n[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 3\n"
      "order = grb\ngamma = 2\n"
      "[light left]\noutput = out\nleds = 0-1\nhscan = 0 0.5\nvscan = 0 1\n"
      "[light right]\noutput = out\nleds = 2\nhscan = 0.5 1\nvscan = 0.25 1\n",
      {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  auto client = LightClient(daemon.Port());
  EXPECT_EQ(client->Ask("priority 100"), "ok");
  EXPECT_EQ(client->Ask("rgb 1 255 128 0 0 0 255"), "ok");
  // Gamma 2 turns 128 into 255 * (128/255)^2, about 64, and leaves 0 and 255 as they are. Light 1
  // is thus 255,64,0, which order grb writes as 64,255,0 for both of its LEDs; the blue of light 2
  // stays 0,0,255.
  ASSERT_TRUE(daemon.WaitForLine(
      [](const std::string& l) { return l == "out 64,255,0 64,255,0 0,0,255"; }));

  std::string body;
  ASSERT_TRUE(WaitForBody(port, "/api/state", {"\"rgb\":[255,128,0]"}, &body)) << body;
  // A light's rgb is the client's colour before gamma, 128 and not 64. Its leds are the first and
  // last index, both included, so the single LED 2 reads [2,2].
  EXPECT_NE(body.find("{\"name\":\"left\",\"hscan\":[0,0.5],\"vscan\":[0,1],\"output\":\"out\","
                      "\"leds\":[0,1],\"rgb\":[255,128,0]},{\"name\":\"right\",\"hscan\":[0.5,1],"
                      "\"vscan\":[0.25,1],\"output\":\"out\",\"leds\":[2,2],\"rgb\":[0,0,255]}"),
            std::string::npos)
      << body;
  // An output's leds carry the gamma but not the channel order: 255,64,0 here, where the text file
  // has 64,255,0.
  EXPECT_NE(
      body.find("\"name\":\"out\",\"type\":\"text\",\"target\":\"" + daemon.Dir() +
                "/out.txt\",\"leds\":[[255,64,0],[255,64,0],[0,0,255]],\"state\":\"sending\""),
      std::string::npos)
      << body;
  EXPECT_NE(body.find("\"priority\":100,\"source\":true"), std::string::npos) << body;
  SResponse state = Http(port, "GET", "/api/state");
  EXPECT_NE(state.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);

  // The page's way: the names and places once, then events of the colours alone, as base64 of
  // their bytes, that name the layout they go with.
  SResponse layout = Http(port, "GET", "/api/layout");
  EXPECT_NE(layout.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(layout.body.find("\"lights\":[{\"name\":\"left\",\"hscan\":[0,0.5],\"vscan\":[0,1],"
                             "\"output\":\"out\",\"leds\":[0,1]},{\"name\":\"right\""),
            std::string::npos)
      << layout.body;
  // Everything before the first comma is the opening brace and the layout member with its value.
  // The event has to begin with the very same text, which ties its colours to this layout without
  // the test knowing the value.
  const std::string id = layout.body.substr(0, layout.body.find(','));
  ASSERT_EQ(id.substr(0, 10), "{\"layout\":") << layout.body;
  int stream = Connect(port);
  ASSERT_TRUE(SendAll(stream, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // An event stream has no end to wait for, so reading stops at the first event and the test
  // closes the connection itself.
  const std::string event =
      ReadUntil(stream, 10000, [](const std::string& t) { return CountEvents(t) >= 1; });
  close(stream);
  // The lights' bytes ff 80 00 00 00 ff encode to /4AAAAD/, colours before gamma. The LEDs' bytes
  // ff 40 00 ff 40 00 00 00 ff encode to /0AA/0AAAAD/, where 0x40 is the 64 that gamma made of
  // 128.
  EXPECT_NE(event.find("data: " + id +
                       ",\"rgb\":\"/4AAAAD/\",\"outputs\":[{\"leds\":\"/0AA/0AAAAD/\","
                       "\"state\":\"sending\""),
            std::string::npos)
      << event;
  // Names belong to the layout alone; an event that repeated them would send them again with every
  // change of colour.
  EXPECT_EQ(event.find("\"name\":\"left\""), std::string::npos) << event;

  // Every frame the output got is counted: the first black one and the colours.
  size_t frames = daemon.Lines().size();
  // The text output writes a line for each frame, so the number of its lines is what the counter
  // has to show. One rgb command makes one received frame, however many frames go out.
  ASSERT_TRUE(
      WaitForBody(port, "/metrics",
                  {"tiravaned_clients 1\n", "tiravaned_frames_received_total 1\n",
                   "tiravaned_output_frames_total{output=\"out\"} " + std::to_string(frames) + "\n",
                   "tiravaned_output_errors_total{output=\"out\"} 0\n"},
                  &body))
      << body;
  for (const char* family :
       {"tiravaned_clients gauge", "tiravaned_frames_received_total counter",
        "tiravaned_output_frames_total counter", "tiravaned_output_errors_total counter"}) {
    // This constructor takes a pointer and a count, so name is the part before the space:
    // "tiravaned_clients gauge" gives tiravaned_clients. The HELP line needs the name alone, the
    // TYPE line the name with its type.
    std::string name(family, std::string(family).find(' '));
    EXPECT_NE(body.find("# HELP " + name + " "), std::string::npos) << name;
    EXPECT_NE(body.find(std::string("# TYPE ") + family + "\n"), std::string::npos) << family;
  }
  SResponse metrics = Http(port, "GET", "/metrics");
  EXPECT_NE(metrics.head.find("\r\nContent-Type: text/plain; version=0.0.4\r\n"), std::string::npos)
      << metrics.head;

  // A client that leaves is gone from both.
  client.reset();
  // Polled rather than asked once, because the daemon learns of the closed connection only some
  // time after the client has gone.
  EXPECT_TRUE(WaitForBody(port, "/metrics", {"tiravaned_clients 0\n"}, &body)) << body;
}

// Speaks to the local socket by hand, and checks that the view lists the connection under the id
// of the process that opened it, which here is the test itself.
TEST(WebViewTest, AClientOnTheLocalSocketIsListedAsLocal) {
  CDaemon daemon(CDaemon::TextConfig(1), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // copy() adds no terminating zero. Taking one byte less than the array holds leaves the zero
  // from the initialization in place, even for a path that is too long.
  daemon.LocalSocket().copy(address.sun_path, sizeof(address.sun_path) - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string hello = "hello 1\n";
  // The answer to the hello is not read; polling the state below does the waiting until the daemon
  // has taken the client in.
  EXPECT_EQ(write(fd, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
  std::string body;
  EXPECT_TRUE(WaitForBody(port, "/api/state",
                          {"\"address\":\"local:" + std::to_string(getpid()) + "\""}, &body))
      << body;
  close(fd);
}

// Only its paths and their methods; what steers (the control API) is tested on its own.
TEST(WebViewTest, OnlyItsPathsAndMethods) {
  CDaemon daemon(CDaemon::TextConfig(2), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  struct SCase {
    const char* method;
    const char* path;
    int status;
  };
  // An unknown path wins over a wrong method: POST /nope is 404, while POST / is 405. Paths match
  // whole, so /api and /api/state/x are both unknown, but a query such as ?x=1 does not change
  // which path is meant.
  for (const SCase& c :
       {SCase{"GET", "/", 200}, SCase{"HEAD", "/", 200}, SCase{"GET", "/?x=1", 200},
        SCase{"GET", "/nope", 404}, SCase{"GET", "/api", 404}, SCase{"GET", "/api/state/x", 404},
        SCase{"GET", "/index.html", 404}, SCase{"POST", "/", 405}, SCase{"PUT", "/api/state", 405},
        SCase{"DELETE", "/metrics", 405}, SCase{"OPTIONS", "/", 405},
        SCase{"PATCH", "/events", 405}, SCase{"POST", "/nope", 404},
        SCase{"PUT", "/api/control", 405}, SCase{"GET", "/api/pattern", 405}}) {
    SResponse response = Http(port, c.method, c.path);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << "\n" << response.head;
    if (c.status == 405) {
      const std::string path = c.path;
      // A 405 has to name the methods that the path does take. /api/control can be read and posted
      // to, /api/pattern only posted to, and the other paths in the table only read.
      const char* allow = path == "/api/control"   ? "\r\nAllow: GET, HEAD, POST"
                          : path == "/api/pattern" ? "\r\nAllow: POST"
                                                   : "\r\nAllow: GET, HEAD";
      EXPECT_NE(response.head.find(allow), std::string::npos) << response.head;
    }
  }
  // The page asks for nothing from elsewhere, and its policy forbids it.
  SResponse page = Http(port, "GET", "/");
  EXPECT_NE(page.head.find("\r\nContent-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.head.find("\r\nContent-Security-Policy: default-src 'none';"), std::string::npos);
  // "//" also catches addresses that leave out the scheme. The search covers the whole page, so a
  // script comment that starts with two slashes would fail here as well.
  for (const char* outside : {"http:", "https:", "//", "@import", "url("}) {
    size_t at = page.body.find(outside);
    EXPECT_EQ(at, std::string::npos) << page.body.substr(at == std::string::npos ? 0 : at, 60);
  }
}

// One event stream is read in stages: the state at the start, a second of steady change, then
// stillness. Each read takes up where the one before it stopped, so the order of the reads
// matters.
TEST(WebViewTest, EventsFollowChangesAndStayQuietWhenStill) {
  CDaemon daemon(CDaemon::TextConfig(2, "silence = 60"), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  int stream = Connect(port);
  ASSERT_GE(stream, 0);
  ASSERT_TRUE(SendAll(stream, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // The state as it is comes at once.
  std::string text =
      ReadUntil(stream, 10000, [](const std::string& t) { return CountEvents(t) >= 1; });
  ASSERT_EQ(CountEvents(text), 1) << text;
  EXPECT_NE(text.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos) << text;

  // A second of colours that change every 20 ms.
  auto client = LightClient(daemon.Port());
  auto end = Clock::now() + std::chrono::seconds(1);
  for (int i = 0; Clock::now() < end; i++) {
    std::string v = std::to_string(i % 256);
    // Waiting for each ok keeps the client in step with the daemon. Both lights change with every
    // i, so no command repeats the colours of the one before.
    ASSERT_EQ(client->Ask("rgb 1 " + v + " 0 0 0 " + v + " 0"), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  text = ReadUntil(stream, 300, nullptr);
  // The sleeps alone allow no more than about 50 changes in the second, and ten events are enough,
  // so the view may merge several changes into one. The text starts in the middle of the stream;
  // the newline put before it stands for the end of the line that was read earlier.
  EXPECT_GE(CountEvents("\n" + text), 10) << text.size();

  // Once the rates have settled, a still picture sends nothing.
  ReadUntil(stream, 2500, nullptr);
  text = ReadUntil(stream, 1500, nullptr);
  EXPECT_EQ(CountEvents("\n" + text), 0) << text;
  close(stream);
}

// The web view is an extra: if its port can't be had, the daemon warns and goes on driving the
// lights.
TEST(WebViewTest, ATakenPortLeavesTheLightsOn) {
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  // bind() was given port 0, so only getsockname() can tell which port the kernel chose. The
  // holder keeps listening until the end of the test, which keeps the port taken while the daemon
  // starts.
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  std::string port = std::to_string(ntohs(address.sin_port));

  CDaemon daemon(CDaemon::TextConfig(1), {"-w", "127.0.0.1:" + port});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  auto client = LightClient(daemon.Port());
  EXPECT_EQ(client->Ask("rgb 1 1 2 3"), "ok");
  EXPECT_NE(daemon.Stderr().find("tiravaned: warning: web view: cannot listen on 127.0.0.1:" +
                                 port + ": Address already in use; going on without it\n"),
            std::string::npos)
      << daemon.Stderr();
  close(holder);
}

// The peer is in the middle of its request when the stop comes. The daemon must still exit with 0
// and darken the lights as its last act.
TEST(WebViewTest, AStopIsNotHeldByATricklingPeer) {
  CDaemon daemon(CDaemon::TextConfig(1), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  auto client = LightClient(daemon.Port());
  ASSERT_EQ(client->Ask("rgb 1 9 9 9"), "ok");
  // A request that never ends, a byte at a time, always within the read timeout.
  int fd = Connect(port);
  std::atomic<bool> done{false};
  // Sends a byte every 200 ms until the test sets done or the daemon closes the connection,
  // whichever comes first. done is atomic because both threads use it.
  std::thread trickle([&] {
    SendAll(fd, "GET / HTTP/1.1\r\nX-Slow: ");
    while (!done && SendAll(fd, "a")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  // Gives the request time to arrive, so that the stop meets a connection that is being served and
  // not one that is still to be accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(daemon.Stop(), 0);
  done = true;
  // The thread has to end before fd is closed, or it could write to a descriptor number that has
  // since been given to something else.
  trickle.join();
  close(fd);
  std::vector<std::string> lines = daemon.Lines();
  ASSERT_FALSE(lines.empty());
  // The client's last colour was 9,9,9, so a final line of 0,0,0 can only come from the stop
  // having put the light out.
  EXPECT_EQ(lines.back(), "out 0,0,0");
}

TEST(WebViewTest, AnEndlessRequestIsCutOff) {
  CDaemon daemon(CDaemon::TextConfig(1), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // Header lines without end: the daemon must close the connection, not keep them all.
  std::string lines;
  // 4096 lines of 13 bytes are 53248 bytes a send, which reaches the daemon's limit in few calls.
  for (int i = 0; i < 4096; i++) lines += "X-More: yes\r\n";
  size_t sent = 0;
  bool cut = !SendAll(fd, "GET / HTTP/1.1\r\n");
  // 64 MiB is where the test gives up, after 1261 sends at most. A failed send is the sign that
  // the daemon has closed the connection; the kernel's socket buffers take some data first, so it
  // can't be expected on the first one.
  while (!cut && sent < (size_t{64} << 20)) {
    cut = !SendAll(fd, lines);
    sent += lines.size();
  }
  close(fd);
  EXPECT_TRUE(cut) << sent;
  // The view still serves.
  EXPECT_EQ(Http(port, "GET", "/api/state").status, 200);
}

// Compares the daemon's open descriptors before and during the flood, then checks that a light
// client still gets in and that the web view comes back once the flood is over.
TEST(WebViewTest, AFloodOfConnectionsTakesBoundedDescriptors) {
  CDaemon daemon(CDaemon::TextConfig(1), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  const int before = OpenDescriptors(daemon.Pid());
  // Silent connections, more than the view serves and queues; those beyond the kernel's
  // backlog wait in their handshake, so the connects must not block.
  std::vector<int> flood;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 200; i++) {
    flood.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // The result is not looked at: a connect that doesn't block normally reports that it is still
    // in progress, and one that fails just makes the flood smaller.
    connect(flood.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Counted before the light client connects, so its descriptor doesn't add to those of the web
  // view.
  EXPECT_LE(OpenDescriptors(daemon.Pid()), before + int(CWebServer::kMaxDescriptors));
  auto client = LightClient(daemon.Port());
  EXPECT_EQ(client->Ask("rgb 1 4 5 6"), "ok");
  for (int fd : flood) close(fd);
  // Served again once the server has seen them go: until then this address may be at its limit.
  int status = 0;
  // status starts at 0, so at least one request is made, and the loop ends with the first 200.
  for (auto end = Clock::now() + std::chrono::seconds(5); status != 200 && Clock::now() < end;)
    status = Http(port, "GET", "/api/state").status;
  EXPECT_EQ(status, 200);
}

TEST(WebViewTest, OnlyThePeersThatWebAllowAdmitsGetAReply) {
  struct SCase {
    const char* keys;
    std::vector<const char*> refused, served;
  };
  // web_allow is allow unless given; a refused peer is closed before a byte is read.
  for (const SCase& c : {SCase{"allow = 127.0.0.2/32", {"127.0.0.1", "127.0.0.3"}, {"127.0.0.2"}},
                         SCase{"allow = 127.0.0.2/32\nweb_allow = 127.0.0.3 127.0.0.4",
                               {"127.0.0.1", "127.0.0.2"},
                               {"127.0.0.3", "127.0.0.4"}}}) {
    CDaemon daemon(CDaemon::TextConfig(1, c.keys), {"-w", kWeb});
    ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
    const int port = daemon.WebPort();
    ASSERT_GT(port, 0) << daemon.Stderr();
    for (const char* from : c.refused) {
      const int fd = Connect(port, 0, from);
      ASSERT_GE(fd, 0) << from;
      // The result is ignored because the daemon may have closed the connection before the request
      // is sent; what counts is that no reply comes.
      SendAll(fd, "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      EXPECT_EQ(ReadUntil(fd, 10000, nullptr), "") << c.keys << ": " << from;
      close(fd);
    }
    for (const char* from : c.served)
      EXPECT_EQ(Http(port, "GET", "/api/state", from).status, 200) << c.keys << ": " << from;
  }
}

// The part of a state's JSON that describes output name, up to the next output.
std::string OutputJson(const std::string& state, const std::string& name) {
  // Lights have a name as well, but theirs is followed by hscan. Asking for type next finds the
  // output even where a light shares its name, as in the test below.
  size_t at = state.find("{\"name\":\"" + name + "\",\"type\"");
  if (at == std::string::npos) return "";
  // The search starts one past at, or it would find this same output again. For the last output
  // find() gives npos, and substr() cuts the huge length down to what is left.
  return state.substr(at, state.find("{\"name\":", at + 1) - at);
}

// Nothing listens on either port. A datagram to a closed UDP port on loopback is answered by the
// kernel with an error that a later call on the connected socket reports as refused; for TCP the
// connect itself fails.
TEST(WebViewTest, OutputsToAClosedPortAreUnreachableWithinTwoSeconds) {
  const int udp = FreePort(SOCK_DGRAM), tcp = FreePort(SOCK_STREAM);
  struct SCase {
    std::string type;
    int port;
    std::string error;
  };
  const std::vector<SCase> cases{
      {"wled", udp, "connection refused"},
      {"ddp", udp, "connection refused"},
      {"e131", udp, "connection refused"},
      {"artnet", udp, "connection refused"},
      {"opc", tcp, "cannot connect to 127.0.0.1 port " + std::to_string(tcp)},
  };
  // Each output has a light of its own, and both bear the name of the type, so one name finds
  // everything that belongs to a case.
  std::string config = "[daemon]\nsilence = 60\n";
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string& type = cases[i].type;
    // Black, so that the first frame goes out at the start, without a client.
    config += "[output " + type + "]\ntype = " + type +
              "\nhost = 127.0.0.1\nport = " + std::to_string(cases[i].port) +
              "\nidle = black\nleds = 1\n[light " + type + "]\noutput = " + type +
              "\nleds = 0\nhscan = 0 1\nvscan = 0 1\n";
  }
  CDaemon daemon(config, {"-w", kWeb});
  const auto start = Clock::now();
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  std::vector<std::string> parts;
  for (const SCase& c : cases)
    parts.push_back("\"state\":\"unreachable\",\"error\":\"" + c.error + "\"");
  std::string body;
  ASSERT_TRUE(WaitForBody(port, "/api/state", parts, &body)) << body;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  for (const SCase& c : cases) {
    const std::string output = OutputJson(body, c.type);
    // c refers to the element in the vector, so its distance from data() is its index, and parts
    // was filled in the same order. The UDP outputs share one error text, so each is looked for in
    // its own output's JSON.
    EXPECT_NE(output.find(parts[&c - cases.data()]), std::string::npos) << output;
    // Nothing reached a receiver: what the view shows as sent is black.
    EXPECT_NE(output.find("\"leds\":[[0,0,0]]"), std::string::npos) << output;
  }
  // Asked of opc alone: without a connection no frame can leave, whereas a first UDP datagram can
  // be sent before its refusal is known.
  EXPECT_NE(OutputJson(body, "opc").find("\"frames\":0,"), std::string::npos) << body;
}

// A POST of body with Content-Type: application/json and the extra header lines.
SResponse PostJson(int port, const std::string& path, const std::string& body,
                   const std::string& extra = "") {
  int fd = Connect(port);
  if (fd < 0) return {};
  // extra goes in before the blank line that ends the header, so each line in it has to bring its
  // own \r\n. Left empty, it adds nothing and the blank line follows Content-Length directly.
  SendAll(fd, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
  const std::string text = ReadUntil(fd, 10000, HasWholeResponse);
  close(fd);
  return ParseResponse(text);
}

// The refused requests come first and the one that starts a pattern last, because the rest of the
// test looks at that pattern: over a client's colours, in the state, and after it is turned off.
TEST(WebViewTest, APatternStartsFromTheApiAndAWrongFieldIsNamed) {
  CDaemon daemon(CDaemon::TextConfig(3, "silence = 60"), {"-w", kWeb});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int port = daemon.WebPort();
  ASSERT_GT(port, 0) << daemon.Stderr();
  std::string body;
  ASSERT_TRUE(WaitForBody(port, "/api/state", {"\"pattern\":null"}, &body)) << body;
  // Each error begins with the field at fault. Three LEDs make 0 to 2 the valid range, so led 3 is
  // just past it. The broken JSON is 17 bytes long and lacks its closing brace, hence byte 18,
  // counted from 1.
  struct SCase {
    const char* body;
    int status;
    std::string reply;
  } cases[] = {
      {R"({"pattern":"led","output":"out","led":3})", 400,
       R"({"ok":false,"error":"led: a whole number from 0 to 2, an LED of output out"})"},
      {R"({"pattern":"led","output":"wall","led":1})", 400,
       R"({"ok":false,"error":"output: no output named wall"})"},
      {R"({"pattern":"light","light":"l9"})", 400,
       R"({"ok":false,"error":"light: no light named l9"})"},
      {R"({"pattern":"blink"})", 400,
       R"({"ok":false,"error":"pattern: one of sides, walk, led, light, channels or off"})"},
      {R"x({"pattern":"walk")x", 400, R"x({"ok":false,"error":"not JSON (at byte 18)"})x"},
      {R"({"pattern":"led","output":"out","led":1})", 200, R"({"ok":true,"pattern":"led"})"},
  };
  // Who may steer: the same rules as for the control API; a page of another site may not.
  const SResponse foreign =
      PostJson(port, "/api/pattern", R"({"pattern":"walk"})", "Origin: http://example.com\r\n");
  EXPECT_EQ(foreign.status, 403) << foreign.body;
  for (const SCase& c : cases) {
    const SResponse response = PostJson(port, "/api/pattern", c.body);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(response.body, c.reply) << c.body;
  }
  // LED 1 white, the rest dark, above the clients' colours.
  auto client = LightClient(daemon.Port());
  ASSERT_EQ(client->Ask("rgb 1 9 9 9 9 9 9 9 9 9"), "ok");
  ASSERT_TRUE(
      daemon.WaitForLine([](const std::string& l) { return l == "out 0,0,0 255,255,255 0,0,0"; }));
  // The time left runs down while the test polls, so the text is matched in two parts around its
  // value.
  ASSERT_TRUE(WaitForBody(
      port, "/api/state",
      {"\"pattern\":{\"name\":\"led\",\"left\":", ",\"output\":\"out\",\"led\":1}"}, &body))
      << body;
  // The client has sent nothing since its 9,9,9, so those colours showing now means that they were
  // kept under the pattern and not dropped.
  EXPECT_EQ(PostJson(port, "/api/pattern", R"({"pattern":"off"})").status, 200);
  EXPECT_TRUE(
      daemon.WaitForLine([](const std::string& l) { return l == "out 9,9,9 9,9,9 9,9,9"; }));
  for (const char* line : {"tiravaned: info: pattern led shows for at most 120 s\n",
                           "tiravaned: info: pattern ended\n"})
    EXPECT_NE(daemon.Stderr().find(line), std::string::npos) << daemon.Stderr();
}

TEST(WebViewTest, LoopbackIsTheOnlyPrivateAddress) {
  for (const char* host :
       {"127.0.0.1", "127.1.2.3", "::1", "0:0::1", "::ffff:127.0.0.2", "localhost"})
    EXPECT_FALSE(IsBeyondLoopback(host)) << host;
  // A label longer than 63 characters fails in the resolver itself: no query leaves the machine.
  const std::string unresolvable = std::string(64, 'a') + ".invalid";
  for (const std::string host : {"0.0.0.0", "*", "::", "192.168.1.2", "10.0.0.1", "128.0.0.1",
                                 "fe80::1", "::ffff:10.0.0.1", unresolvable.c_str()})
    EXPECT_TRUE(IsBeyondLoopback(host)) << host;
}

TEST(WebViewTest, ALoopbackNameServesWithoutTheNetworkWarning) {
  CDaemon daemon(CDaemon::TextConfig(1), {"-w", "localhost:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  std::string log;
  // log is empty at first, so the loop sleeps and reads at least once. Both checks below use the
  // same copy of the log, the one that holds the line about the view.
  for (auto end = Clock::now() + std::chrono::seconds(10);
       Clock::now() < end &&
       log.find("tiravaned: info: web view on http://localhost:") == std::string::npos;
       log = daemon.Stderr())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(log.find("tiravaned: info: web view on http://localhost:"), std::string::npos) << log;
  EXPECT_EQ(log.find("beyond loopback"), std::string::npos) << log;
}

}  // namespace
