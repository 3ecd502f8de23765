// The log stream against readers that stop reading: a pipe, a terminal and a socket that nobody
// reads take what fits; the rest is dropped and reported once the reader catches up.
#include "log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "uniquefd.h"

namespace {

struct SReaderCase {
  const char* name;
  // Makes a connected pair: *writer for the log, *reader for the test.
  std::function<bool(CUniqueFd* writer, CUniqueFd* reader)> open;
};

void PrintTo(const SReaderCase& c, std::ostream* out) { *out << c.name; }

const SReaderCase kReaders[] = {
    {"Pipe",
     [](CUniqueFd* writer, CUniqueFd* reader) {
       int fds[2];
       if (pipe(fds) != 0) return false;
       reader->Reset(fds[0]);
       writer->Reset(fds[1]);
       return fcntl(fds[1], F_SETPIPE_SZ, 4096) > 0;
     }},
    {"Terminal",
     [](CUniqueFd* writer, CUniqueFd* reader) {
       reader->Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
       if (!reader->Valid() || grantpt(reader->Get()) != 0 || unlockpt(reader->Get()) != 0)
         return false;
       const int slave = open(ptsname(reader->Get()), O_RDWR | O_NOCTTY | O_CLOEXEC);
       writer->Reset(slave);
       if (slave < 0) return false;
       termios raw = {};
       tcgetattr(slave, &raw);
       cfmakeraw(&raw);
       return tcsetattr(slave, TCSANOW, &raw) == 0;
     }},
    {"Socket",
     [](CUniqueFd* writer, CUniqueFd* reader) {
       int fds[2];
       if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
       reader->Reset(fds[0]);
       writer->Reset(fds[1]);
       int size = 4096;
       return setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) == 0;
     }},
};

// Reads, letting the stream write more between reads, until done(text read) holds (at most
// 10 s).
std::string ReadUntil(int fd, CLogStream& stream,
                      const std::function<bool(const std::string&)>& done) {
  std::string text;
  char buffer[65536];
  for (int round = 0; round < 1000 && !done(text); round++) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      text.append(buffer, n);
    }
    stream.Flush();
  }
  return text;
}

std::function<bool(const std::string&)> EndsWith(const std::string& end) {
  return [end](const std::string& text) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
}

// Reads lines "tiravaned: info: N" numbered from 0 and reports of dropped lines: the number of
// lines they account for, or -1 where a number or a report does not fit the count so far.
// *reports: how many reports there were.
int Account(const std::string& text, int* reports) {
  std::istringstream lines(text);
  int expected = 0;
  *reports = 0;
  bool lastwasreport = false;
  for (std::string line; std::getline(lines, line);) {
    int number = 0;
    char tail[64] = "";
    if (std::sscanf(line.c_str(), "tiravaned: info: %d%63s", &number, tail) == 1) {
      if (number != expected) return -1;
      expected++;
      lastwasreport = false;
    } else if (std::sscanf(line.c_str(), "tiravaned: warning: %d log lines dropped%63s", &number,
                           tail) == 1 &&
               number > 0 && !lastwasreport) {
      expected += number;
      ++*reports;
      lastwasreport = true;
    } else {
      return -1;
    }
  }
  return expected;
}

class LogStreamTest : public testing::TestWithParam<SReaderCase> {};

TEST_P(LogStreamTest, AStalledReaderLosesLinesThatAreCountedButNeverBlocksTheWriter) {
  CUniqueFd writer, reader;
  ASSERT_TRUE(GetParam().open(&writer, &reader));
  const int total = 50000;
  CLogStream stream(writer.Get(), 4096);
  // Nothing reads while these go in: a blocking write would hang the test here.
  for (int i = 0; i < total; i++) stream.Write(FormatLogLine(LogLevel::Info, std::to_string(i)));
  EXPECT_TRUE(stream.Pending());
  EXPECT_GE(stream.PollFd(), 0);
  // The caller's description stays blocking: other writers to it are not affected.
  EXPECT_EQ(fcntl(writer.Get(), F_GETFL) & O_NONBLOCK, 0);

  // Every line is accounted for: written in order, or counted in a report that takes its place.
  int reports = 0;
  const std::string text = ReadUntil(reader.Get(), stream, [&](const std::string& text) {
    return !stream.Pending() && EndsWith("\n")(text) && Account(text, &reports) == total;
  });
  EXPECT_EQ(Account(text, &reports), total) << text.substr(0, 2000);
  EXPECT_GE(reports, 1);
  EXPECT_FALSE(stream.Pending());

  // Once it has caught up, lines flow again.
  stream.Write(FormatLogLine(LogLevel::Error, "after"));
  EXPECT_EQ(ReadUntil(reader.Get(), stream, EndsWith("\n")), "tiravaned: error: after\n");
}

INSTANTIATE_TEST_SUITE_P(Readers, LogStreamTest, testing::ValuesIn(kReaders),
                         [](const testing::TestParamInfo<SReaderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LogStream, ReportOfDroppedLinesWaitsForRoomAndPrecedesTheNextLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  CUniqueFd reader(fds[0]), writer(fds[1]);
  ASSERT_GT(fcntl(writer.Get(), F_SETPIPE_SZ, 4096), 0);
  const std::string filler(4096, 'x');
  // Fill the pipe exactly, then a buffer of 200 bytes: a 60-byte line waits in it, a 150-byte
  // one does not fit beside it.
  ASSERT_EQ(write(writer.Get(), filler.data(), filler.size()), 4096);
  CLogStream stream(writer.Get(), 200);
  const std::string line = FormatLogLine(LogLevel::Info, std::string(60 - 18, 'a'));
  const std::string big = FormatLogLine(LogLevel::Info, std::string(150 - 18, 'b'));
  ASSERT_EQ(line.size(), 60u);
  stream.Write(line);
  stream.Write(big);
  // The next line that fits goes in behind the report; the count starts again from there.
  stream.Write(line);
  stream.Write(big);
  stream.Write(big);
  EXPECT_EQ(ReadUntil(reader.Get(), stream, EndsWith("2 log lines dropped\n")),
            filler + line + "tiravaned: warning: 1 log lines dropped\n" + line +
                "tiravaned: warning: 2 log lines dropped\n");
}

}  // namespace
