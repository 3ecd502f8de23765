/*
 * Alternates between due ticks and poll, testing done() before the deadline in each round, so work
 * that finished just in time still counts as done.
 */
#include "outputs/io/flushpump.h"

#include <poll.h>

#include <algorithm>

#include "timeutils.h"

bool FlushPumpOutput(COutput& output, int64_t deadlineus, const std::function<bool()>& done) {
  for (;;) {
    if (done()) return true;
    int64_t now = GetTimeUs();
    if (now >= deadlineus) return false;
    if (output.NextTick() <= now) {
      output.Tick(now);
      continue;
    }
    int64_t waitus = std::min(deadlineus, output.NextTick()) - now;
    pollfd pfd{output.PollFd(), output.PollEvents(), 0};
    // Rounds up to whole milliseconds: 1 us left becomes 1 ms, where a timeout of 0 would spin.
    int rc = poll(&pfd, pfd.fd >= 0 ? 1 : 0, int((waitus + 999) / 1000));
    if (rc > 0 && pfd.revents) output.OnPoll(pfd.revents, GetTimeUs());
  }
}
