// CScriptedPeer: a stand-in daemon on 127.0.0.1 with a free port that takes one connection and
// answers each line it receives with what its script returns for that line (the line given
// without "\n"), until the connection ends. It serves on a thread of its own, so that the
// library's blocking calls can be made against it.
#ifndef TIRAVANE_TESTS_SCRIPTEDPEER_H
#define TIRAVANE_TESTS_SCRIPTEDPEER_H

#include <functional>
#include <string>
#include <thread>

class CScriptedPeer {
 public:
  using Script = std::function<std::string(const std::string& line)>;

  explicit CScriptedPeer(Script script);
  ~CScriptedPeer();
  CScriptedPeer(const CScriptedPeer&) = delete;
  CScriptedPeer& operator=(const CScriptedPeer&) = delete;

  bool Ok() const { return m_port > 0; }
  int Port() const { return m_port; }

 private:
  void Serve();

  Script m_script;
  int m_fd = -1;
  int m_port = 0;
  int m_stop[2] = {-1, -1};  // a pipe: written to end the serving thread
  std::thread m_thread;
};

#endif
