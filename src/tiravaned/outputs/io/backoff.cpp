/*
 * Returns the retry time before doubling the wait: 0.5 s capped at 8 s gives 0.5, 1, 2, 4, 8, 8 s.
 */
#include "outputs/io/backoff.h"

#include <algorithm>

int64_t CBackoff::Failed(int64_t nowus) {
  const int64_t at = nowus + m_waitus;
  m_waitus = std::min(m_waitus * 2, m_lastus);
  return at;
}
