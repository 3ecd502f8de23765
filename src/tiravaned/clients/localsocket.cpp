#include "clients/localsocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace {

// Whether a daemon listens at address: 0 when one answers (or its backlog is full), else why
// not; ECONNREFUSED is a socket file that nobody listens on any more.
int Probe(const sockaddr_un& address) {
  CUniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!probe.Valid()) return errno;
  if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
      errno == EAGAIN)
    return 0;
  return errno;
}

}  // namespace

CLocalSocket::~CLocalSocket() {
  struct stat st = {};
  if (!m_path.empty() && lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_device &&
      st.st_ino == m_inode)
    unlink(m_path.c_str());
}

bool CLocalSocket::Open(const std::string& path, int backlog, std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = "cannot listen on " + path + ": " + why;
    return false;
  };
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return fail("the path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  CUniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fail(std::strerror(errno));
  const auto* bound = reinterpret_cast<const sockaddr*>(&address);
  // The file is made connectable for every user (the reach of loopback TCP) whatever the daemon's
  // umask (the service's is 0077), through the umask of the bind itself: a chmod of the path
  // afterwards could follow whatever another user put there meanwhile, in a folder they may
  // write to. The umask is the process's, and no other thread of the daemon makes files.
  const auto bindopen = [&] {
    const mode_t umasked = umask(0111);
    const int result = bind(fd.Get(), bound, sizeof(address));
    const int why = errno;
    umask(umasked);
    errno = why;
    return result;
  };
  if (bindopen() != 0) {
    if (errno != EADDRINUSE) return fail(std::strerror(errno));
    // A file is there already: only the socket of a daemon that is gone is taken over.
    struct stat st = {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) return fail("not a socket");
    const int probe = Probe(address);
    if (probe == 0) return fail("a daemon answers there");
    if (probe != ECONNREFUSED) return fail(std::strerror(probe));
    if (unlink(path.c_str()) != 0 || bindopen() != 0) return fail(std::strerror(errno));
  }
  struct stat st = {};
  if (listen(fd.Get(), backlog) != 0 || lstat(path.c_str(), &st) != 0) {
    const int why = errno;
    unlink(path.c_str());
    return fail(std::strerror(why));
  }
  m_fd = std::move(fd);
  m_path = path;
  m_device = st.st_dev;
  m_inode = st.st_ino;
  return true;
}
