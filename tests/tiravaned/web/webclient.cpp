/*
 * Runs blocking TCP exchanges with a server on loopback, each wait held to a steady-clock
 * deadline, and splits the collected text into status, head and body. Http and Request take one
 * exchange through Connect, SendAll, ReadUntil, close and ParseResponse; WaitForBody repeats Http
 * until the wanted text appears. The socket functions share no state: whoever calls Connect owns
 * the descriptor and closes it.
 */
#include "webclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Rounds toward zero and goes negative once end has passed. Callers test for that before poll,
// which would take a negative timeout as a wait without end.
int LeftMs(Clock::time_point end) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
}

}  // namespace

int Connect(int port, int rcvbuf, const char* from) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, so that the window offered from the handshake on already fits the small
  // buffer.
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  if (from) {
    inet_pton(AF_INET, from, &address.sin_addr);
    // The port is still 0 here, so the kernel picks a free one; the same struct then becomes the
    // destination.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
  }
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  // A short count is a failure too, as after a send timeout. MSG_NOSIGNAL turns a closed peer into
  // an error instead of a signal that would end the test process.
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string ReadUntil(int fd, int timeoutms, bool (*done)(const std::string&)) {
  std::string text;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutms);
  while (!(done && done(text))) {
    const int left = LeftMs(end);
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    text.append(buffer, n);
  }
  return text;
}

bool WaitClosed(int fd, int timeoutms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutms);
  for (;;) {
    const int left = LeftMs(end);
    pollfd p = {fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    // Data is thrown away and the wait goes on; an end of stream or an error such as a reset
    // counts as closed.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

SResponse ParseResponse(const std::string& text) {
  SResponse response;
  const size_t split = text.find("\r\n\r\n");
  if (text.compare(0, 9, "HTTP/1.1 ") != 0 || split == std::string::npos) return response;
  response.status = std::atoi(text.c_str() + 9);
  response.head = text.substr(0, split);
  response.body = text.substr(split + 4);
  return response;
}

// Without a Content-Length this stays false, and ReadUntil goes on to the close or the deadline.
bool HasWholeResponse(const std::string& text) {
  const SResponse response = ParseResponse(text);
  const std::string field = "\r\nContent-Length: ";
  const size_t at = response.head.find(field);
  return response.status != 0 && at != std::string::npos &&
         response.body.size() >=
             std::strtoul(response.head.c_str() + at + field.size(), nullptr, 10);
}

SResponse Http(int port, const std::string& method, const std::string& path, const char* from) {
  const int fd = Connect(port, 0, from);
  if (fd < 0) return SResponse();
  SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const std::string text = ReadUntil(fd, 10000, nullptr);
  close(fd);
  return ParseResponse(text);
}

std::string WaitForBody(int port, const std::string& path, const std::string& part, int timeoutms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutms);
  std::string body = Http(port, "GET", path).body;
  while (body.find(part) == std::string::npos && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    body = Http(port, "GET", path).body;
  }
  return body;
}

SResponse Request(int port, const std::string& method, const std::string& path,
                  const std::string& body, const std::string& headers) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: close\r\n" + headers +
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string text = ReadUntil(fd, 10000, HasWholeResponse);
  close(fd);
  return ParseResponse(text);
}

int CountEvents(const std::string& text) {
  int n = 0;
  // The leading newline ties the match to a line start. An event counts once its prefix has
  // arrived, even if the rest has not.
  for (size_t at = text.find("\ndata: "); at != std::string::npos;
       at = text.find("\ndata: ", at + 1))
    n++;
  return n;
}
