// CBackoff: when to try a connection again after it failed: at first after firstus, each further
// failure in a row doubling the wait up to lastus; a success starts over. Time is passed in.
#ifndef TIRAVANED_OUTPUTS_IO_BACKOFF_H
#define TIRAVANED_OUTPUTS_IO_BACKOFF_H

#include <cstdint>

class CBackoff {
 public:
  // Microseconds.
  CBackoff(int64_t firstus, int64_t lastus)
      : m_firstus(firstus), m_lastus(lastus), m_waitus(firstus) {}

  // A failure at nowus: when to try again.
  int64_t Failed(int64_t nowus);
  // The connection works: the next failure waits firstus again.
  void Succeeded() { m_waitus = m_firstus; }

 private:
  int64_t m_firstus, m_lastus;
  int64_t m_waitus;  // the wait after the next failure
};

#endif
