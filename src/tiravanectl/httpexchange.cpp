/*
 * Carries out one request over a non-blocking socket: Connect opens it, HttpExchange sends the
 * whole request and collects bytes until the server closes, and ParseHttpReply then takes the
 * collected text apart. One end time, fixed at the start, is passed to each wait on the socket, so
 * a slow step leaves less time for the next. The request asks for "Connection: close", and the
 * receive loop relies on it, as it looks for no end of the body itself.
 */
#include "httpexchange.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "config/ini.h"
#include "numbers.h"
#include "textutils.h"

namespace {

// More than any reply of the control API.
constexpr size_t kMaxReply = 1 << 20;

using Clock = std::chrono::steady_clock;

// Stops at 0 when the end has passed, since poll takes a negative timeout as waiting without
// limit.
int MsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until end; false when the time ran out.
bool Wait(int fd, short events, Clock::time_point end) {
  // A signal restarts the wait with the time left worked out anew, so interruptions don't extend
  // it. An error or hang-up on fd also counts as ready; the caller's next socket call then reports
  // it.
  for (;;) {
    pollfd p = {fd, events, 0};
    const int n = poll(&p, 1, MsLeft(end));
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed: tolower is undefined for negative values other than EOF,
  // which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A chunked body, decoded; false when it is cut short or malformed.
bool Unchunk(const std::string& text, std::string& body) {
  body.clear();
  // Each round starts at a size line. For "5\r\nhello\r\n0\r\n\r\n", at goes from 0 to 3, five
  // bytes are appended, and at becomes 10, where the size 0 ends the body. Whatever follows that
  // size is ignored.
  for (size_t at = 0;;) {
    const size_t eol = text.find("\r\n", at);
    if (eol == std::string::npos) return false;
    // The size ends at a ";" where a chunk extension starts, or else at the line's "\r".
    const std::string size = text.substr(at, text.find_first_of(";\r", at) - at);
    char* end = nullptr;
    const unsigned long long length = std::strtoull(size.c_str(), &end, 16);
    // Bounding length here also keeps the sum at + length + 2 below from wrapping around.
    if (size.empty() || *end || length > kMaxReply) return false;
    if (length == 0) return true;
    at = eol + 2;
    if (text.size() < at + length + 2) return false;
    body.append(text, at, length);
    at += length + 2;
  }
}

int Connect(const std::string& host, int port, Clock::time_point end, std::string& error) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  // Set in advance so that a failing socket() has a message too. It stays set after a success, so
  // the returned descriptor is what tells the outcome.
  error = "cannot connect to " + HostPortText(host, port);
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int result = connect(fd, a->ai_addr, a->ai_addrlen);
    // A non-blocking connect has finished when the socket turns writable; SO_ERROR then gives its
    // result, 0 for connected.
    if (result != 0 && errno == EINPROGRESS) {
      if (!Wait(fd, POLLOUT, end)) {
        // result is still -1 from connect, so the check below closes the socket and tries the next
        // address.
        errno = ETIMEDOUT;
      } else {
        socklen_t length = sizeof(result);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length);
        errno = result;
      }
    }
    if (result != 0) {
      error = "cannot connect to " + HostPortText(host, port) + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

bool ParseHttpReply(const std::string& text, SHttpReply& reply) {
  const size_t headend = text.find("\r\n\r\n");
  if (headend == std::string::npos || text.compare(0, 5, "HTTP/") != 0) return false;
  const size_t space = text.find(' ');
  if (space == std::string::npos || space > headend ||
      !ParseInt(text.substr(space + 1, 3), 100, 599, reply.status))
    return false;
  bool chunked = false;
  long long length = -1;
  // Starts behind the status line. Each header line has an end to find, as the last one's "\r\n"
  // is where headend points.
  for (size_t at = text.find("\r\n") + 2; at < headend;) {
    const size_t eol = text.find("\r\n", at);
    const std::string line = text.substr(at, eol - at);
    at = eol + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    const std::string value = Lower(TrimBlanks(line.substr(colon + 1)));
    if (name == "transfer-encoding") chunked = value.find("chunked") != std::string::npos;
    if (name == "content-length" && ParseInteger(value, 0, kMaxReply, length) != NumberResult::Ok)
      return false;
  }
  const std::string rest = text.substr(headend + 4);
  // Chunking takes precedence over a content length.
  if (chunked) return Unchunk(rest, reply.body);
  // A length of -1 means that none was given, and the body is all that came before the close. With
  // a length, a shorter body fails and surplus bytes are dropped.
  if (length >= 0 && rest.size() < static_cast<size_t>(length)) return false;
  reply.body = length >= 0 ? rest.substr(0, length) : rest;
  return true;
}

bool HttpExchange(const std::string& host, int port, const SHttpRequest& request, SHttpReply& reply,
                  std::string& error, int timeoutms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutms);
  const int fd = Connect(host, port, end, error);
  if (fd < 0) return false;
  std::string out = request.method + " " + request.path +
                    " HTTP/1.1\r\nHost: " + HostPortText(host, port) + "\r\nConnection: close\r\n";
  for (const std::string& header : request.headers) out += header + "\r\n";
  if (request.method != "GET")
    out +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(request.body.size()) +
        "\r\n";
  out += "\r\n" + request.body;
  std::string in;
  bool ok = true;
  for (size_t done = 0; ok && done < out.size();) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, instead of a SIGPIPE that
    // would end the process. send may take just part of the data; done marks where to go on.
    const ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ok = Wait(fd, POLLOUT, end);
      if (!ok)
        error = "the daemon took no request within " + std::to_string(timeoutms / 1000) + " s";
    } else {
      ok = false;
      error = std::string("cannot send the request: ") + std::strerror(errno);
    }
  }
  while (ok) {
    char buffer[16384];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      in.append(buffer, static_cast<size_t>(n));
      // Checked after each piece, so in exceeds the limit by at most one buffer before the loop
      // stops.
      if (in.size() > kMaxReply) {
        ok = false;
        error = "the reply is too large";
      }
    } else if (n == 0) {
      // The server's close ends the reply; whether it was complete is for ParseHttpReply to judge.
      break;
    } else if (errno == EAGAIN || errno == EINTR) {
      ok = Wait(fd, POLLIN, end);
      if (!ok) error = "no reply within " + std::to_string(timeoutms / 1000) + " s";
    } else {
      ok = false;
      error = std::string("the connection broke: ") + std::strerror(errno);
    }
  }
  close(fd);
  if (ok && !ParseHttpReply(in, reply)) {
    ok = false;
    error = "the reply is not HTTP";
  }
  return ok;
}
