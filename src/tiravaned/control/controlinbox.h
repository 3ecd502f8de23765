// CControlInbox: how other threads (the web server's, MQTT's) reach the control state, which the
// event loop alone owns. A thread submits a request and either waits for the loop's reply (a
// future) or has it handed to a function of its own, which the loop calls (for a thread that
// must never wait, such as the web server's). The queue wakes the loop's poll through an
// eventfd, and the loop takes every waiting request each pass. Closed (the daemon stops), it
// answers every waiting and every later request with an error.
#ifndef TIRAVANED_CONTROL_CONTROLINBOX_H
#define TIRAVANED_CONTROL_CONTROLINBOX_H

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "control/control.h"
#include "identify/pattern.h"
#include "uniquefd.h"

struct SControlRequest {
  // Read: the state; Change: applies change; Reload: reads the config again, as SIGHUP does;
  // Pattern: starts an identify pattern, or with "off" ends the one that runs, the reply's ok and
  // error telling whether it could.
  enum class Kind { Read, Change, Reload, Pattern };
  Kind kind = Kind::Read;
  SControlChange change;    // for Change
  SPatternRequest pattern;  // for Pattern
};

struct SControlReply {
  bool ok = true;
  std::string error;     // why not, when !ok ("FILE:LINE: text" for a bad config)
  SControl control;      // the state after the request
  bool refused = false;  // never reached the loop: too many at once, or the daemon stopping
};

class CControlInbox {
 public:
  // Requests that may wait at once; more are refused at once, so that no peer can pile them up.
  static constexpr size_t kMaxWaiting = 64;

  // Gets the reply, on the loop's thread (or the submitter's, for a refusal at once); it must
  // not block.
  using Answer = std::function<void(SControlReply)>;

  struct SPending {
    SControlRequest request;
    Answer answer;
  };

  CControlInbox();
  CControlInbox(const CControlInbox&) = delete;
  CControlInbox& operator=(const CControlInbox&) = delete;

  // Any thread. The reply comes when the loop has handled the request.
  std::future<SControlReply> Submit(SControlRequest request);
  // Any thread: answer gets the reply once the loop has handled the request, or at once when
  // the inbox is full or closed.
  void Submit(SControlRequest request, Answer answer);
  // The loop: readable while requests wait.
  int PollFd() const { return m_event.Get(); }
  // The loop: every waiting request, oldest first; each must be answered.
  std::vector<SPending> Take();
  // From now on every request is answered "the daemon is stopping", the waiting ones too.
  void Close();

 private:
  CUniqueFd m_event;
  std::mutex m_mutex;
  std::deque<SPending> m_waiting;
  bool m_closed = false;
};

#endif
