// tiravanectl's commands as the requests they make, the daemon's replies as what they print, and
// the HTTP reply reader on whole, chunked and broken replies.
#include "ctlcommand.h"

#include <gtest/gtest.h>

namespace {

// One command line and what it must become. A null method marks a refusal; path is then null as
// well, and body holds the message expected in error instead of a request body.
struct SCommandCase {
  std::vector<std::string> words;
  const char* method;  // null: refused
  const char* path;
  const char* body;  // or the error
};

// Checks CommandRequest alone, with no daemon or connection. The rows also pin how values are
// normalised: 40% is sent as 0.4, #00FF00 in lower case, a quote inside a light's name is escaped
// for JSON, and the byte ff, which is not valid UTF-8, goes out as ef bf bd, the UTF-8 form of the
// replacement character U+FFFD.
TEST(CtlCommandTest, CommandsAsRequests) {
  const SCommandCase cases[] = {
      {{"status"}, "GET", "/api/control", ""},
      {{"on"}, "POST", "/api/control", "{\"power\":\"on\"}"},
      {{"off"}, "POST", "/api/control", "{\"power\":\"off\"}"},
      {{"brightness", "0.4"}, "POST", "/api/control", "{\"brightness\":0.4}"},
      {{"brightness", "1"}, "POST", "/api/control", "{\"brightness\":1}"},
      {{"brightness", "40%"}, "POST", "/api/control", "{\"brightness\":0.4}"},
      {{"brightness", "0%"}, "POST", "/api/control", "{\"brightness\":0}"},
      {{"colour", "ff8800"},
       "POST",
       "/api/control",
       "{\"mode\":\"colour\",\"colour\":\"#ff8800\"}"},
      {{"colour", "#00FF00"},
       "POST",
       "/api/control",
       "{\"mode\":\"colour\",\"colour\":\"#00ff00\"}"},
      {{"capture"}, "POST", "/api/control", "{\"mode\":\"capture\"}"},
      {{"reload"}, "POST", "/api/reload", ""},
      {{"identify", "sides"}, "POST", "/api/pattern", R"({"pattern":"sides"})"},
      {{"identify", "walk"}, "POST", "/api/pattern", R"({"pattern":"walk"})"},
      {{"identify", "channels"}, "POST", "/api/pattern", R"({"pattern":"channels"})"},
      {{"identify", "off"}, "POST", "/api/pattern", R"({"pattern":"off"})"},
      {{"identify", "led", "wall", "5"},
       "POST",
       "/api/pattern",
       R"({"pattern":"led","output":"wall","led":5})"},
      {{"identify", "light", "rig \"3\""},
       "POST",
       "/api/pattern",
       R"({"pattern":"light","light":"rig \"3\""})"},
      {{"identify", "light", "a\xff"},
       "POST",
       "/api/pattern",
       "{\"pattern\":\"light\",\"light\":\"a\xef\xbf\xbd\"}"},
      {{"identify"},
       nullptr,
       nullptr,
       "identify needs a pattern: sides, walk, led OUTPUT N, light NAME, channels or off"},
      {{"identify", "blink"},
       nullptr,
       nullptr,
       "identify needs a pattern: sides, walk, led OUTPUT N, light NAME, channels or off"},
      {{"identify", "led", "wall"}, nullptr, nullptr, "identify led needs OUTPUT and N"},
      {{"identify", "led", "wall", "-1"},
       nullptr,
       nullptr,
       "identify led needs an LED number from 0, not -1"},
      {{"identify", "light"}, nullptr, nullptr, "identify light needs NAME"},
      {{"identify", "walk", "fast"}, nullptr, nullptr, "identify walk takes no value"},
      {{}, nullptr, nullptr, "a command is needed"},
      {{"dim"}, nullptr, nullptr, "unknown command dim"},
      {{"on", "now"}, nullptr, nullptr, "on takes no value"},
      {{"brightness"}, nullptr, nullptr, "brightness needs one value"},
      {{"brightness", "2"},
       nullptr,
       nullptr,
       "brightness needs a number from 0 to 1 (or 0% to 100%), not 2"},
      {{"brightness", "101%"},
       nullptr,
       nullptr,
       "brightness needs a number from 0 to 1 (or 0% to 100%), not 101%"},
      {{"brightness", "-0.1"},
       nullptr,
       nullptr,
       "brightness needs a number from 0 to 1 (or 0% to 100%), not -0.1"},
      {{"colour", "orange"},
       nullptr,
       nullptr,
       "colour needs RRGGBB in hexadecimal, such as ff8800, not orange"},
      {{"colour", "ff8800", "x"}, nullptr, nullptr, "colour needs one value"},
  };
  for (const SCommandCase& c : cases) {
    SHttpRequest request;
    std::string error;
    const bool ok = CommandRequest(c.words, request, error);
    // The first word labels a failure. One row has no words at all, and words[0] would be out of
    // range there.
    const std::string words = c.words.empty() ? "" : c.words[0];
    EXPECT_EQ(ok, c.method != nullptr) << words;
    // A refused row ends here, because its null method and path must not reach the string
    // comparisons below. A row refused by mistake fails here too, since its error is compared with
    // the request body it should have made.
    if (!ok) {
      EXPECT_EQ(error, c.body) << words;
      continue;
    }
    EXPECT_EQ(request.method, c.method) << words;
    EXPECT_EQ(request.path, c.path) << words;
    EXPECT_EQ(request.body, c.body) << words;
  }
}

// Checks CommandResult on made-up replies. The HTTP status alone does not decide success: a reload
// answered with 200 fails when the body says ok is false, and so does a 200 whose body lacks the
// brightness. A 403 puts "not allowed to steer" before the daemon's own error, while a 400 or 503
// passes that error on as it is.
TEST(CtlCommandTest, RepliesAsWhatIsPrinted) {
  // Printed as "on, brightness 40%, lamp #ff8800": the fraction becomes a percentage, and the
  // colour is named because the mode is colour rather than capture.
  const std::string state =
      "{\"power\":\"on\",\"brightness\":0.4,\"mode\":\"colour\",\"colour\":\"#ff8800\"}";
  const struct {
    const char* command;
    int status;
    std::string body;
    bool ok;
    const char* text;
  } cases[] = {
      {"status", 200, state, true, "on, brightness 40%, lamp #ff8800"},
      {"reload", 200,
       "{\"ok\":true,\"power\":\"off\",\"brightness\":1,\"mode\":\"capture\","
       "\"colour\":\"#ffffff\"}",
       true, "config reloaded; off, brightness 100%, capture"},
      {"reload", 200, "{\"ok\":false,\"error\":\"/etc/tiravaned.conf:3: gamma must be ...\"}",
       false, "reload: /etc/tiravaned.conf:3: gamma must be ..."},
      {"on", 403, "{\"ok\":false,\"error\":\"the token is wrong\"}", false,
       "not allowed to steer: the token is wrong"},
      {"brightness", 400, "{\"ok\":false,\"error\":\"brightness: a number from 0 to 1\"}", false,
       "brightness: a number from 0 to 1"},
      {"on", 404, "not found\n", false,
       "the daemon has no control API here (is this tiravaned's web view?)"},
      {"on", 503, "{\"ok\":false,\"error\":\"the daemon is stopping\"}", false,
       "the daemon is stopping"},
      {"on", 200, "{\"power\":\"on\"}", false, "no brightness in the reply"},
      {"identify", 200, "{\"ok\":true,\"pattern\":\"walk\"}", true,
       "pattern walk runs, for at most 120 s"},
      {"identify", 200, "{\"ok\":true,\"pattern\":\"off\"}", true, "no pattern runs"},
      {"identify", 400,
       "{\"ok\":false,\"error\":\"led: a whole number from 0 to 99, an LED of output wall\"}",
       false, "led: a whole number from 0 to 99, an LED of output wall"},
      {"identify", 403, "{\"ok\":false,\"error\":\"the token is wrong\"}", false,
       "not allowed to steer: the token is wrong"},
  };
  for (const auto& c : cases) {
    std::string output, error;
    EXPECT_EQ(CommandResult(c.command, {c.status, c.body}, output, error), c.ok) << c.body;
    // Success is reported through output and failure through error, so the expected result picks
    // which of the two to compare.
    EXPECT_EQ(c.ok ? output : error, c.text) << c.body;
  }
}

TEST(CtlCommandTest, HttpReplies) {
  // Shared by all the parses below, so a successful one must replace what the last one left: the
  // second body has to be abcde, not {}abcde.
  SHttpReply reply;
  ASSERT_TRUE(ParseHttpReply(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", reply));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "{}");
  // Each chunk is a hexadecimal size, a line end, that many bytes and another line end. Size 3
  // gives abc; size 2, whose extension ;x=y has to be skipped, gives de; size 0 ends the body.
  ASSERT_TRUE(ParseHttpReply(
      "HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n"
      "0\r\n\r\n",
      reply));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, "abcde");
  // Without a length the body ends with the connection.
  ASSERT_TRUE(ParseHttpReply("HTTP/1.0 403 Forbidden\r\n\r\nno", reply));
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "no");
  // In order: nothing at all, headers without the closing blank line, another protocol, a status
  // that is not a number, 3 body bytes where 5 were announced, a negative length, and a chunk of 5
  // bytes cut off after 2.
  for (const char* broken :
       {"", "HTTP/1.1 200 OK\r\n", "SMTP 220 hello\r\n\r\n", "HTTP/1.1 2xx OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"})
    EXPECT_FALSE(ParseHttpReply(broken, reply)) << broken;
}

}  // namespace
