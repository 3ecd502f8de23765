/*
 * Checks the reply parsers on hand-written lines, then feeds them the output of the matching
 * formatters. Parsers take a line without its newline, while formatters append one, so the round
 * trip strips it in between. Results come back through pointers, with the return value telling
 * whether the line was accepted.
 */
#include "replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Replies, Hello) {
  EXPECT_TRUE(ParseHello("hello tiravaned 1"));
  EXPECT_TRUE(ParseHello("hello  tiravaned   1"));
  EXPECT_FALSE(ParseHello("hello tiravaned 2"));
  EXPECT_FALSE(ParseHello("hello tiravaned 1 extra"));
  EXPECT_FALSE(ParseHello("hello other 1"));
  EXPECT_FALSE(ParseHello("hello tiravaned"));
  EXPECT_FALSE(ParseHello(""));
}

// "error" has to be a whole word, so "errors are fine" is no error. The text is what follows it,
// and is empty when nothing does.
TEST(Replies, DaemonError) {
  std::string text;
  ASSERT_TRUE(DaemonError("error unsupported protocol version 2", &text));
  EXPECT_EQ(text, "unsupported protocol version 2");
  ASSERT_TRUE(DaemonError("error", &text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(DaemonError("errors are fine", &text));
  EXPECT_FALSE(DaemonError("ok", &text));
}

// The count is a whole number from 0 up; 65537 is already too many.
TEST(Replies, LightCount) {
  int n = -1;
  EXPECT_TRUE(ParseLightCount("lights 0", &n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(ParseLightCount("lights 300", &n));
  EXPECT_EQ(n, 300);
  for (const char* bad :
       {"lights -1", "lights 65537", "lights x", "lights 1.0", "lights", "light 3", "lights 3 4"}) {
    EXPECT_FALSE(ParseLightCount(bad, &n)) << bad;
  }
}

TEST(Replies, Light) {
  Light l;
  ASSERT_TRUE(ParseLight("light left 0 0.1 0 1", &l));
  EXPECT_EQ(l.name, "left");
  EXPECT_DOUBLE_EQ(l.hstart, 0);
  EXPECT_DOUBLE_EQ(l.hend, 0.1);
  EXPECT_DOUBLE_EQ(l.vstart, 0);
  EXPECT_DOUBLE_EQ(l.vend, 1);
  ASSERT_TRUE(ParseLight("light  top-3  0.25 0.5  0 0.125", &l));
  EXPECT_EQ(l.name, "top-3");
  EXPECT_DOUBLE_EQ(l.vend, 0.125);
  // A region needs its start strictly below its end, with all four numbers finite and within 0 to
  // 1. Missing or extra words and trailing letters are refused too.
  for (const char* bad :
       {"light a 0.5 0.5 0 1", "light a 0.6 0.5 0 1", "light a 0 1 0 1.5", "light a -0.1 1 0 1",
        "light a 0 nan 0 1", "light a 0 inf 0 1", "light a 0 1 0", "light a 0 1 0 1 1",
        "lite a 0 1 0 1", "light a 0 1x 0 1"}) {
    EXPECT_FALSE(ParseLight(bad, &l)) << bad;
  }
}

TEST(Replies, OkAndPing) {
  EXPECT_TRUE(ParseOk("ok"));
  EXPECT_FALSE(ParseOk("ok 1"));
  EXPECT_FALSE(ParseOk("okay"));
  int used = -1;
  EXPECT_TRUE(ParsePing("ok 1", &used));
  EXPECT_EQ(used, 1);
  EXPECT_TRUE(ParsePing("ok 0", &used));
  EXPECT_EQ(used, 0);
  EXPECT_FALSE(ParsePing("ok 2", &used));
  EXPECT_FALSE(ParsePing("ok", &used));
  EXPECT_FALSE(ParsePing("error not a source", &used));
}

}  // namespace

namespace {

TEST(Replies, WrittenRepliesReadBack) {
  // 0.7 / 3 and 0.1 + 0.2 have no short decimal form, and 1e-07 is tiny. The exact comparisons
  // below hold only if the writer gives enough digits to restore the same double.
  const std::vector<Light> lights = {
      {"left", 0, 0.1, 0, 1}, {"top-3", 0.7 / 3, 0.5, 1e-07, 0.125}, {"x", 0.1 + 0.2, 1, 0.5, 1}};
  const std::string text =
      FormatLights(lights.size(), [&](size_t i) -> const Light& { return lights[i]; });
  std::vector<std::string> lines;
  // Takes only lines closed by a newline; a last line without one would be missing from the count
  // below.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "lights 3");
  EXPECT_EQ(lines[1], "light left 0 0.1 0 1");
  int count = 0;
  ASSERT_TRUE(ParseLightCount(lines[0], &count));
  EXPECT_EQ(count, 3);
  for (size_t i = 0; i < lights.size(); i++) {
    Light light;
    ASSERT_TRUE(ParseLight(lines[i + 1], &light)) << lines[i + 1];
    EXPECT_EQ(light.name, lights[i].name);
    EXPECT_EQ(light.hstart, lights[i].hstart);
    EXPECT_EQ(light.hend, lights[i].hend);
    EXPECT_EQ(light.vstart, lights[i].vstart);
    EXPECT_EQ(light.vend, lights[i].vend);
  }

  // Checks that a reply ends in a newline and cuts it off, as the parsers expect.
  const auto line = [](std::string reply) {
    EXPECT_EQ(reply.back(), '\n');
    reply.pop_back();
    return reply;
  };
  EXPECT_TRUE(ParseHello(line(FormatHello())));
  EXPECT_TRUE(ParseOk(line(FormatOk())));
  for (const bool used : {false, true}) {
    // -1 is neither answer, so a result that was never written cannot pass.
    int read = -1;
    EXPECT_TRUE(ParsePing(line(FormatPing(used)), &read));
    EXPECT_EQ(read, used ? 1 : 0);
  }
  std::string error;
  EXPECT_TRUE(DaemonError(line(FormatError("too many clients")), &error));
  EXPECT_EQ(error, "too many clients");
  // The space becomes a question mark too, just like \x01 and \xff. The length 5 covers all the
  // bytes given.
  EXPECT_EQ(Printable(std::string("a\x01 b\xff", 5)), "a??b?");
  // Text beyond 32 characters is cut there and marked with three dots.
  EXPECT_EQ(Printable(std::string(40, 'x')), std::string(32, 'x') + "...");
}

TEST(Replies, TabsSeparateWordsToo) {
  EXPECT_TRUE(ParseHello("hello\ttiravaned 1"));
  int used = -1;
  EXPECT_TRUE(ParsePing("ok\t1", &used));
  EXPECT_EQ(used, 1);
}

}  // namespace
