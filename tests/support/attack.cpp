#include "attack.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include "forkchild.h"

CAttack::CAttack(const std::function<void(SAttackShared&)>& body) {
  void* memory = mmap(nullptr, sizeof(SAttackShared), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  m_shared = new (memory) SAttackShared;
  m_pid = ForkChild();
  if (m_pid == 0) {
    // Another machine's load would not take the daemon's processors: on a busy machine this one
    // yields to the daemon (and to the test that measures it).
    setpriority(PRIO_PROCESS, 0, 19);
    body(*m_shared);
    _exit(0);
  }
}

CAttack::~CAttack() {
  Stop();
  munmap(m_shared, sizeof(SAttackShared));
}

void CAttack::Pause() {
  if (m_pid > 0) kill(m_pid, SIGSTOP);
}

void CAttack::Resume() {
  if (m_pid > 0) kill(m_pid, SIGCONT);
}

void CAttack::Stop() {
  if (m_pid <= 0) return;
  m_shared->stop = true;
  Resume();
  for (int i = 0; i < 500 && waitpid(m_pid, nullptr, WNOHANG) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (kill(m_pid, SIGKILL) == 0) waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}
