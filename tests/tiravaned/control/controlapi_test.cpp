// The control API of a real daemon over loopback HTTP: the state and its changes as a text output
// shows them (off is black while a client's frames are still answered, brightness in the colour
// steps, the lamp whatever the client sends), bad input refused with the field named and nothing
// changed, reloads, the requests from another web site refused and logged, and the state kept
// across a restart and across a kill in the middle of a burst of changes.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "control/controljson.h"
#include "daemon.h"
#include "lineclient.h"
#include "readfile.h"
#include "webclient.h"

namespace {

SResponse Post(int port, const std::string& body, const std::string& headers = "") {
  return Request(port, "POST", "/api/control", body, headers);
}

std::string Config(const std::string& daemonkeys = "") {
  return "[daemon]\nfade = 0\nsilence = 60\n" + daemonkeys +
         "\n[output out]\ntype = text\nfile = @DIR@/out.txt\nleds = 1\nwhite = 1 1 0.5\n"
         "[light a]\noutput = out\nleds = 0\nhscan = 0 1\nvscan = 0 1\n";
}

bool WaitForLast(CDaemon& daemon, const std::string& line) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end;) {
    const std::vector<std::string> lines = daemon.Lines();
    if (!lines.empty() && lines.back() == line) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

const char kDefault[] =
    "{\"power\":\"on\",\"brightness\":1,\"mode\":\"capture\",\"colour\":\"#ffffff\"}";

TEST(ControlApiTest, ChangesShowOnTheLightsWhileTheClientIsServed) {
  CDaemon daemon(Config(), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int web = daemon.WebPort();
  CLineClient client(daemon.Port());
  ASSERT_EQ(client.Ask("hello 1"), "hello tiravaned 1");
  ASSERT_EQ(client.Ask("rgb 1 200 100 40"), "ok");
  ASSERT_TRUE(WaitForLast(daemon, "out 200,100,20"));
  EXPECT_EQ(Http(web, "GET", "/api/control").body, kDefault);

  const struct {
    std::string body;
    std::string state;  // the reply
    std::string line;   // what the output then shows
  } steps[] = {
      {"{\"brightness\":0.5}",
       "{\"power\":\"on\",\"brightness\":0.5,\"mode\":\"capture\",\"colour\":\"#ffffff\"}",
       "out 100,50,10"},
      {"{\"power\":\"off\"}",
       "{\"power\":\"off\",\"brightness\":0.5,\"mode\":\"capture\",\"colour\":\"#ffffff\"}",
       "out 0,0,0"},
      // One change of several fields: on again, as a lamp in the colour given as bytes.
      {"{\"power\":\"on\",\"mode\":\"colour\",\"colour\":[255,136,0]}",
       "{\"power\":\"on\",\"brightness\":0.5,\"mode\":\"colour\",\"colour\":\"#ff8800\"}",
       "out 128,68,0"},
      {"{\"mode\":\"capture\",\"brightness\":1}",
       "{\"power\":\"on\",\"brightness\":1,\"mode\":\"capture\",\"colour\":\"#ff8800\"}",
       "out 200,100,20"},
  };
  for (const auto& step : steps) {
    const SResponse reply = Post(web, step.body);
    EXPECT_EQ(reply.status, 200) << step.body << "\n" << reply.head;
    EXPECT_EQ(reply.body, step.state) << step.body;
    EXPECT_TRUE(WaitForLast(daemon, step.line)) << step.body << ": " << daemon.Lines().back();
    // Whatever the state, the client is answered as ever; off, its frames are not shown.
    if (step.line == "out 0,0,0") {
      ASSERT_EQ(client.Ask("rgb 1 1 2 3"), "ok");
      ASSERT_EQ(client.Ask("rgb 1 200 100 40"), "ok");
      EXPECT_EQ(daemon.Lines().back(), "out 0,0,0");
    }
  }
  // The state everywhere the view shows it, once the view has caught up with the last change.
  const std::string control = "\"control\":" + std::end(steps)[-1].state;
  EXPECT_NE(WaitForBody(web, "/api/state", control).find(control), std::string::npos);
  const std::string metrics = Http(web, "GET", "/metrics").body;
  EXPECT_NE(metrics.find("\ntiravaned_power 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\ntiravaned_brightness 1\n"), std::string::npos) << metrics;
}

TEST(ControlApiTest, BadInputIsRefusedAndChangesNothing) {
  CDaemon daemon(Config(), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int web = daemon.WebPort();
  const struct {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"{\"brightness\":1.5}", 400, "brightness: a number from 0 to 1"},
      {"{\"power\":\"off\",\"mode\":\"lamp\"}", 400, "mode: \\\"capture\\\" or \\\"colour\\\""},
      {"{\"colour\":\"orange\"}", 400, "colour: \\\"#rrggbb\\\" or [r, g, b], each 0 to 255"},
      {"{\"power\":false}", 400, "power: \\\"on\\\" or \\\"off\\\""},
      {"{\"volume\":3}", 400,
       "volume: not a field; the fields are power, brightness, mode and colour"},
      {"power=off", 400, "not JSON (at byte 1)"},
      {"", 400, "not JSON (at byte 1)"},
      {"[1,2]", 400, "a JSON object expected, such as {\\\"power\\\":\\\"off\\\"}"},
      {"{\"power\":\"off\",\"x\":\"" + std::string(4096, 'x') + "\"}", 413, ""},
  };
  for (const auto& c : cases) {
    const SResponse reply = Post(web, c.body);
    EXPECT_EQ(reply.status, c.status) << c.body.substr(0, 40) << "\n" << reply.head;
    if (!c.error.empty()) {
      EXPECT_EQ(reply.body, "{\"ok\":false,\"error\":\"" + c.error + "\"}") << c.body;
    }
  }
  // Exactly 4 KiB is taken.
  const std::string padded = "{\"power\":\"on\"" + std::string(4096 - 14, ' ') + "}";
  ASSERT_EQ(padded.size(), 4096u);
  EXPECT_EQ(Post(web, padded).status, 200);
  EXPECT_EQ(Http(web, "GET", "/api/control").body, kDefault);
}

TEST(ControlApiTest, ReloadGivesTheResult) {
  CDaemon daemon(Config(), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int web = daemon.WebPort();
  SResponse reply = Request(web, "POST", "/api/reload", "");
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_EQ(reply.body, std::string("{\"ok\":true,") + (kDefault + 1));
  daemon.Rewrite(Config("clients = many\n"));
  reply = Request(web, "POST", "/api/reload", "");
  EXPECT_EQ(reply.status, 422) << reply.head;
  EXPECT_EQ(reply.body, "{\"ok\":false,\"error\":\"" + daemon.Dir() +
                            "/tiravaned.conf:4: clients must be a whole number 1 to 1024\"}");
  EXPECT_TRUE(daemon.WaitForStderr("; the old config goes on"));
}

TEST(ControlApiTest, AnotherWebSiteMayNotSteerAndIsLoggedSummarised) {
  CDaemon daemon(Config(), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int web = daemon.WebPort();
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(web) + "\r\n";
  // The page's own origin may.
  EXPECT_EQ(Post(web, "{\"brightness\":0.25}", own).status, 200);
  const struct {
    std::string headers;
    std::string path;
    std::string error;
  } refused[] = {
      {"Origin: http://evil.example\r\n", "/api/control",
       "the request comes from another web site (http://evil.example)"},
      {"Origin: null\r\n", "/api/reload", "the request comes from another web site (null)"},
  };
  for (const auto& r : refused) {
    const SResponse reply = Request(web, "POST", r.path, "{\"power\":\"off\"}", r.headers);
    EXPECT_EQ(reply.status, 403) << reply.head;
    EXPECT_EQ(reply.body, "{\"ok\":false,\"error\":\"" + r.error + "\"}");
  }
  // Another site's name pointed at this machine: the Host is not ours.
  const int fd = Connect(web);
  SendAll(fd, "POST /api/control HTTP/1.1\r\nHost: evil.example:" + std::to_string(web) +
                  "\r\nOrigin: http://evil.example:" + std::to_string(web) +
                  "\r\nConnection: close\r\nContent-Length: 15\r\n\r\n{\"power\":\"off\"}");
  EXPECT_EQ(ParseResponse(ReadUntil(fd, 10000, HasWholeResponse)).status, 403);
  close(fd);
  // A flood of them: the first 10 in the window logged one by one, the rest counted.
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(Post(web, "{}", "Origin: http://evil.example\r\n").status, 403);
  const std::string log = daemon.Stderr();
  size_t lines = 0;
  for (size_t at = log.find("control refused to 127.0.0.1:"); at != std::string::npos;
       at = log.find("control refused to 127.0.0.1:", at + 1))
    lines++;
  EXPECT_EQ(lines, 10u) << log;
  EXPECT_EQ(Http(web, "GET", "/api/control").body,
            "{\"power\":\"on\",\"brightness\":0.25,\"mode\":\"capture\",\"colour\":\"#ffffff\"}");
}

TEST(ControlApiTest, TheStateIsKeptAcrossARestart) {
  CDaemon daemon(Config("state = @DIR@/state\n"), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const std::string lamp =
      "{\"power\":\"off\",\"brightness\":0.4,\"mode\":\"colour\",\"colour\":\"#ff8800\"}";
  ASSERT_EQ(Post(daemon.WebPort(), lamp).status, 200);
  // The stop writes it, whatever the second between writes says.
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_EQ(ReadFile(daemon.Dir() + "/state"), "{\"version\":1," + lamp.substr(1) + "\n");
  ASSERT_TRUE(daemon.Restart()) << daemon.Stderr();
  EXPECT_EQ(Http(daemon.WebPort(), "GET", "/api/control").body, lamp);
  EXPECT_TRUE(daemon.WaitForStderr("control: off, brightness 40%, lamp #ff8800, as kept in " +
                                   daemon.Dir() + "/state"));
  EXPECT_TRUE(WaitForLast(daemon, "out 0,0,0"));

  // A damaged file: a warning that names it, the defaults, the file as it was.
  daemon.Stop();
  std::ofstream(daemon.Dir() + "/state", std::ios::trunc) << "{\"version\":1,\"pow";
  ASSERT_TRUE(daemon.Restart()) << daemon.Stderr();
  EXPECT_EQ(Http(daemon.WebPort(), "GET", "/api/control").body, kDefault);
  EXPECT_TRUE(daemon.WaitForStderr("tiravaned: warning: state file " + daemon.Dir() +
                                   "/state: damaged: not JSON (at byte 18); starting from the "
                                   "defaults, the file stays as it is until the state changes"));
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_EQ(ReadFile(daemon.Dir() + "/state"), "{\"version\":1,\"pow");
}

TEST(ControlApiTest, AKillInABurstOfChangesLeavesOneOfTheWrittenStates) {
  CDaemon daemon(Config("state = @DIR@/state\n"), {"-w", "127.0.0.1:0"});
  ASSERT_TRUE(daemon.Ok()) << daemon.Stderr();
  const int web = daemon.WebPort();
  // Changes as fast as the API takes them, each a brightness of its own, for about 2.5 s: two
  // or three writes at least, the kill in the middle of the burst.
  std::atomic<bool> stop{false};
  std::set<double> sent;
  std::mutex mutex;
  std::thread burst([&] {
    for (int i = 1; !stop; i++) {
      const int thousandths = 1 + i % 999;
      {
        std::lock_guard<std::mutex> lock(mutex);
        sent.insert(thousandths / 1000.0);
      }
      char body[32];
      std::snprintf(body, sizeof(body), "{\"brightness\":0.%03d}", thousandths);
      if (Post(web, body).status != 200) break;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  daemon.Kill();
  stop = true;
  burst.join();

  SControl kept;
  std::string error;
  const std::string text = ReadFile(daemon.Dir() + "/state");
  ASSERT_TRUE(ParseControlFile(text, kept, error)) << error << ": " << text;
  EXPECT_EQ(sent.count(kept.brightness), 1u) << text;
  EXPECT_GT(sent.size(), 10u);
  ASSERT_TRUE(daemon.Restart()) << daemon.Stderr();
  EXPECT_EQ(Http(daemon.WebPort(), "GET", "/api/control").body, ControlJson(kept));
}

}  // namespace
