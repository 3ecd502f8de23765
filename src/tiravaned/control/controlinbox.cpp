#include "control/controlinbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

CControlInbox::CControlInbox() : m_event(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

std::future<SControlReply> CControlInbox::Submit(SControlRequest request) {
  auto promise = std::make_shared<std::promise<SControlReply>>();
  std::future<SControlReply> future = promise->get_future();
  Submit(std::move(request),
         [promise](SControlReply reply) { promise->set_value(std::move(reply)); });
  return future;
}

void CControlInbox::Submit(SControlRequest request, Answer answer) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const char* refusal = m_closed                          ? "the daemon is stopping"
                        : m_waiting.size() >= kMaxWaiting ? "too many requests at once"
                                                          : nullptr;
  if (refusal) {
    lock.unlock();
    answer({false, refusal, {}, true});
    return;
  }
  m_waiting.push_back({std::move(request), std::move(answer)});
  const uint64_t one = 1;
  // The counter only needs to be non-zero; a full one already wakes the loop.
  (void)!write(m_event.Get(), &one, sizeof(one));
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
  std::deque<SPending> waiting;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    waiting.swap(m_waiting);
  }
  // Outside the lock: an answer may submit again, and is then refused.
  for (SPending& pending : waiting) pending.answer({false, "the daemon is stopping", {}, true});
}
