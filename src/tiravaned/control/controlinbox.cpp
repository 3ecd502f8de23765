#include "control/controlinbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::future<SControlReply> Refused(const std::string& error) {
  std::promise<SControlReply> reply;
  reply.set_value({false, error, {}});
  return reply.get_future();
}

}  // namespace

CControlInbox::CControlInbox() : m_event(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

std::future<SControlReply> CControlInbox::Submit(SControlRequest request) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return Refused("the daemon is stopping");
  if (m_waiting.size() >= kMaxWaiting) return Refused("too many requests at once");
  m_waiting.push_back({std::move(request), {}});
  std::future<SControlReply> future = m_waiting.back().reply.get_future();
  const uint64_t one = 1;
  // The counter only needs to be non-zero; a full one already wakes the loop.
  (void)!write(m_event.Get(), &one, sizeof(one));
  return future;
}

std::vector<CControlInbox::SPending> CControlInbox::Take() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Under the lock, as Submit writes it: a request that comes between the read and the taking
  // cannot leave the descriptor readable over an empty queue.
  uint64_t count;
  (void)!read(m_event.Get(), &count, sizeof(count));
  std::vector<SPending> taken(std::make_move_iterator(m_waiting.begin()),
                              std::make_move_iterator(m_waiting.end()));
  m_waiting.clear();
  return taken;
}

void CControlInbox::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  for (SPending& pending : m_waiting)
    pending.reply.set_value({false, "the daemon is stopping", {}});
  m_waiting.clear();
}
