/*
 * Listens on a loopback port and answers one client from a second thread. The constructor opens
 * the socket and the stop pipe before the thread starts, Serve waits on both at once, and the
 * destructor writes to the pipe, joins, and only then closes the descriptors the thread was
 * polling.
 */
#include "scriptedpeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CScriptedPeer::CScriptedPeer(Script script) : m_script(std::move(script)) {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || listen(m_fd, 1) != 0 ||
      pipe2(m_stop, O_CLOEXEC) != 0)
    return;
  m_port = ntohs(a.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

CScriptedPeer::~CScriptedPeer() {
  if (m_thread.joinable()) {
    (void)!write(m_stop[1], "x", 1);
    m_thread.join();
  }
  for (int fd : {m_fd, m_stop[0], m_stop[1]})
    if (fd >= 0) close(fd);
}

void CScriptedPeer::Serve() {
  int peer = -1;
  std::string input;
  for (;;) {
    pollfd fds[2] = {{peer >= 0 ? peer : m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) break;
    if (peer < 0) {
      peer = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      continue;
    }
    char buffer[4096];
    const ssize_t n = recv(peer, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    input.append(buffer, n);
    // TCP keeps no line bounds, so input holds an unfinished tail between reads: after "a\nb" the
    // script gets a, and b waits for its newline.
    for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      const std::string reply = m_script(input.substr(0, end));
      if (send(peer, reply.data(), reply.size(), MSG_NOSIGNAL) != ssize_t(reply.size())) break;
    }
  }
  if (peer >= 0) close(peer);
}
