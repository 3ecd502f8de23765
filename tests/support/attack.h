// CAttack: a hostile peer's work in a child process of its own, at the lowest priority, so that
// its load meets the daemon as another machine's would: through the sockets, not by taking the
// processors from the daemon or the test's own threads. The body runs until
// shared.stop; shared.count is whatever it counts (bytes, connections), read by the test.
//
//   CAttack attack([port](SAttackShared& shared) {
//     while (!shared.stop) { ... shared.count++; }
//   });
//   ... the test goes on beside it; attack.Pause() and Resume() stop and continue the process ...
#ifndef TIRAVANE_TESTS_ATTACK_H
#define TIRAVANE_TESTS_ATTACK_H

#include <sys/types.h>

#include <atomic>
#include <functional>

struct SAttackShared {
  std::atomic<bool> stop{false};
  std::atomic<long> count{0};
};

class CAttack {
 public:
  explicit CAttack(const std::function<void(SAttackShared&)>& body);
  // Stop().
  ~CAttack();
  CAttack(const CAttack&) = delete;
  CAttack& operator=(const CAttack&) = delete;

  long Count() const { return m_shared->count; }
  // The process stops where it is, or goes on.
  void Pause();
  void Resume();
  // Asks the body to end and waits for it (bounded; then SIGKILL).
  void Stop();

 private:
  SAttackShared* m_shared;  // in memory shared with the child
  pid_t m_pid = -1;
};

#endif
