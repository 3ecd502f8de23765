/*
 * Checks two steps between the bytes a client sends and a typed request: ParseRequest turns one
 * line into an SRequest, and CLineBuffer cuts a byte stream into such lines. The parser tests
 * compare type, number, rgb and error, where an empty error means success. Parsed gives a line a
 * fresh request, while one test reuses a request to show that no old state survives. The buffer
 * tests add bytes with Append, or with Space followed by Commit, and then call Next, which answers
 * with a line, with NoLine until more bytes come, or with TooLong past the bound.
 */
#include "clients/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "clients/linebuffer.h"

namespace {

// The request of one line, parsed into a fresh one.
SRequest Parsed(std::string_view line, size_t nrlights) {
  SRequest request;
  ParseRequest(line, nrlights, request);
  return request;
}

TEST(RequestTest, ParsesEachRequest) {
  // A trailing carriage return counts as blank, so lines ended with CR LF parse like plain ones.
  SRequest r = Parsed("hello 1\r", 2);
  EXPECT_EQ(r.type, RequestType::Hello);
  EXPECT_EQ(r.number, 1);
  EXPECT_EQ(r.error, "");

  EXPECT_EQ(Parsed("  lights\t", 2).type, RequestType::Lights);
  EXPECT_EQ(Parsed("ping", 2).type, RequestType::Ping);

  r = Parsed("priority 255", 2);
  EXPECT_EQ(r.type, RequestType::Priority);
  EXPECT_EQ(r.number, 255);
  EXPECT_EQ(r.error, "");

  // The first number is the sync flag and lands in number; the rest are colours, three for each
  // light, so two lights need six. Runs of blanks and tabs separate values like one space, and 003
  // is read as decimal 3.
  r = Parsed("rgb 0  255 0 7\t1 2 003", 2);
  EXPECT_EQ(r.type, RequestType::Rgb);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.number, 0);
  EXPECT_EQ(r.rgb, (std::vector<uint8_t>{255, 0, 7, 1, 2, 3}));

  EXPECT_EQ(Parsed("", 2).type, RequestType::Empty);
  EXPECT_EQ(Parsed(" \t\r", 2).type, RequestType::Empty);
}

// The line is a std::string rather than a C string because one row contains a zero byte.
struct SMalformed {
  std::string line;
  RequestType type;
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SMalformed.
void PrintTo(const SMalformed& m, std::ostream* out) { *out << m.error; }

class MalformedRequestTest : public testing::TestWithParam<SMalformed> {};

TEST_P(MalformedRequestTest, IsAnsweredWithAnError) {
  SRequest r = Parsed(GetParam().line, 2);
  EXPECT_EQ(r.type, GetParam().type);
  EXPECT_EQ(r.error, GetParam().error);
  // Values read before the bad one must not remain: in "rgb 1 1 2 3 4 5 256" five good colours
  // precede the failure.
  EXPECT_TRUE(r.rgb.empty());
}

// The type is set even when the arguments are wrong. Quoted input is made printable, each odd byte
// becoming a question mark, and an unknown word is cut to 32 characters plus three dots.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedRequestTest,
    testing::Values(
        SMalformed{"hello", RequestType::Hello, "usage: hello <version>"},
        SMalformed{"hello 1 2", RequestType::Hello, "usage: hello <version>"},
        SMalformed{"hello -1", RequestType::Hello, "usage: hello <version>"},
        SMalformed{"hello 99999999999999999999", RequestType::Hello, "usage: hello <version>"},
        SMalformed{"hello 2", RequestType::Hello, "unsupported protocol version 2"},
        SMalformed{"lights 1", RequestType::Lights, "usage: lights"},
        SMalformed{"ping pong", RequestType::Ping, "usage: ping"},
        SMalformed{"priority", RequestType::Priority, "usage: priority <0 to 255>"},
        SMalformed{"priority 256", RequestType::Priority, "usage: priority <0 to 255>"},
        SMalformed{"priority 1.5", RequestType::Priority, "usage: priority <0 to 255>"},
        SMalformed{"priority 0x10", RequestType::Priority, "usage: priority <0 to 255>"},
        SMalformed{"rgb", RequestType::Rgb, "usage: rgb <sync 0 or 1> <r> <g> <b> ..."},
        SMalformed{"rgb 2 1 2 3 4 5 6", RequestType::Rgb,
                   "usage: rgb <sync 0 or 1> <r> <g> <b> ..."},
        SMalformed{"rgb 1 1 2 3", RequestType::Rgb, "rgb needs 2 triples, got 3 values"},
        SMalformed{"rgb 1 1 2 3 4 5 6 7", RequestType::Rgb, "rgb needs 2 triples, got 7 values"},
        SMalformed{"rgb 1 1 2 3 4 5 256", RequestType::Rgb,
                   "rgb values are whole numbers 0 to 255, got 256"},
        SMalformed{"rgb 1 1 2 3 4 5 -0", RequestType::Rgb,
                   "rgb values are whole numbers 0 to 255, got -0"},
        SMalformed{"rgb 0 1 2 3 4 5 \x01\x7f", RequestType::Rgb,
                   "rgb values are whole numbers 0 to 255, got ??"},
        SMalformed{"RGB 1", RequestType::Unknown, "unknown request RGB"},
        SMalformed{std::string("\0\xff\x1b[2J", 6), RequestType::Unknown, "unknown request ???[2J"},
        SMalformed{std::string(100, 'x'), RequestType::Unknown,
                   "unknown request " + std::string(32, 'x') + "..."}));

// One request parsed after another into the same one: nothing of the earlier stays.
TEST(RequestTest, ParsingAgainReplacesEverything) {
  SRequest request;
  ParseRequest("rgb 1 1 2 3", 1, request);
  ASSERT_EQ(request.rgb, (std::vector<uint8_t>{1, 2, 3}));
  ParseRequest("priority 7", 1, request);
  EXPECT_EQ(request.type, RequestType::Priority);
  EXPECT_EQ(request.number, 7);
  EXPECT_TRUE(request.rgb.empty());
  // A failed parse comes between two good ones, so the next request must also clear the error.
  ParseRequest("rgb 0 1 2", 1, request);
  EXPECT_EQ(request.error, "rgb needs 1 triples, got 2 values");
  ParseRequest("rgb 0 4 5 6", 1, request);
  EXPECT_EQ(request.error, "");
  EXPECT_EQ(request.number, 0);
  EXPECT_EQ(request.rgb, (std::vector<uint8_t>{4, 5, 6}));
  ParseRequest("", 1, request);
  EXPECT_EQ(request.type, RequestType::Empty);
  EXPECT_TRUE(request.rgb.empty());
}

TEST(LineBufferTest, SplitsAcrossChunks) {
  CLineBuffer buffer(16);
  std::string_view line;
  buffer.Append("hel", 3);
  EXPECT_EQ(buffer.Next(line), CLineBuffer::Result::NoLine);
  // These 13 bytes finish the first line, hold "ping" and an empty line, and begin a fourth. The
  // empty line is a Line result with no text, distinct from NoLine; "pa" waits for its rest.
  buffer.Append("lo 1\nping\n\npa", 13);
  ASSERT_EQ(buffer.Next(line), CLineBuffer::Result::Line);
  EXPECT_EQ(line, "hello 1");
  ASSERT_EQ(buffer.Next(line), CLineBuffer::Result::Line);
  EXPECT_EQ(line, "ping");
  ASSERT_EQ(buffer.Next(line), CLineBuffer::Result::Line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(buffer.Next(line), CLineBuffer::Result::NoLine);
  buffer.Append("rt\n", 3);
  ASSERT_EQ(buffer.Next(line), CLineBuffer::Result::Line);
  EXPECT_EQ(line, "part");
}

TEST(LineBufferTest, BoundsTheLineWithItsNewline) {
  std::string_view line;
  // 15 characters and the newline fit a bound of 16.
  CLineBuffer fits(16);
  fits.Append(std::string(15, 'a').append("\n").data(), 16);
  ASSERT_EQ(fits.Next(line), CLineBuffer::Result::Line);
  EXPECT_EQ(line, std::string(15, 'a'));

  CLineBuffer longer(16);
  longer.Append(std::string(16, 'a').append("\n").data(), 17);
  EXPECT_EQ(longer.Next(line), CLineBuffer::Result::TooLong);

  // Without a newline it is too long as soon as no newline can still come in time.
  CLineBuffer open(16);
  // With 15 bytes held, the 16th could still be the newline; once it is another letter, the line
  // cannot fit.
  open.Append(std::string(15, 'a').data(), 15);
  EXPECT_EQ(open.Next(line), CLineBuffer::Result::NoLine);
  open.Append("a", 1);
  EXPECT_EQ(open.Next(line), CLineBuffer::Result::TooLong);
}

// Reads filled in straight through Space and Commit, as the peer does, with lines left over
// between them.
TEST(LineBufferTest, ReadsLandInTheBuffer) {
  CLineBuffer buffer(8);
  std::string_view line;
  const std::string stream = "ab\ncd\nefg\nh";
  size_t at = 0;
  std::string lines;
  // The stream has 11 bytes, more than the bound of 8, so room used by finished lines must become
  // free again. The reads are "ab\nc", "d", "\nefg\n" and "h"; the last asks for 2 bytes but
  // commits 1.
  for (size_t piece : {4, 1, 5, 2}) {
    char* space = buffer.Space(piece);
    const size_t count = std::min(piece, stream.size() - at);
    stream.copy(space, count, at);
    buffer.Commit(count);
    at += count;
    while (buffer.Next(line) == CLineBuffer::Result::Line) lines.append(line).append("|");
  }
  EXPECT_EQ(lines, "ab|cd|efg|");
  buffer.Append("\n", 1);
  ASSERT_EQ(buffer.Next(line), CLineBuffer::Result::Line);
  EXPECT_EQ(line, "h");
}

}  // namespace
