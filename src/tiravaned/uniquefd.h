// CUniqueFd: the one owner of a file descriptor; closes it in its destructor.
#ifndef TIRAVANED_UNIQUEFD_H
#define TIRAVANED_UNIQUEFD_H

#include <unistd.h>

// Holds one descriptor number, where a negative one means none. A move hands the number over and
// leaves -1 behind, so the source's destructor closes nothing.
class CUniqueFd {
 public:
  CUniqueFd() = default;
  explicit CUniqueFd(int fd) : m_fd(fd) {}
  ~CUniqueFd() { Reset(); }
  CUniqueFd(const CUniqueFd&) = delete;
  CUniqueFd& operator=(const CUniqueFd&) = delete;
  CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  CUniqueFd& operator=(CUniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(other.m_fd);
      other.m_fd = -1;
    }
    return *this;
  }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // fd must not be the number already held: that would be closed and then kept.
  void Reset(int fd = -1) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

#endif
