// COlad: a private olad (the Open Lighting Architecture's daemon) for one test: run as the user
// nobody (olad refuses root), with a config folder of its own in which every plugin but the
// dummy one is off, no web server, no DNS-SD registration, its RPC on a free port. It belongs in
// a network namespace of the test's own (EnterOwnNetwork), where nothing it might send leaves
// loopback.
//
//   std::string why;
//   if (!EnterOwnNetwork(why)) GTEST_SKIP() << why;   // at the start of main, before threads
//   COlad olad;
//   ASSERT_TRUE(olad.Ok()) << olad.Log();
//   olad.Kill();
//   ASSERT_TRUE(olad.Restart());
#ifndef TIRAVANE_TESTS_OLAD_H
#define TIRAVANE_TESTS_OLAD_H

#include <memory>
#include <string>
#include <vector>

#include "childprocess.h"
#include "tempdir.h"

// Moves this process into a network namespace of its own with only loopback, up; false with the
// reason when it cannot (not root, no namespaces here). Call it before any thread starts.
bool EnterOwnNetwork(std::string& why);

class COlad {
 public:
  COlad();
  ~COlad();
  COlad(const COlad&) = delete;
  COlad& operator=(const COlad&) = delete;

  // True while the olad last started takes RPC connections.
  bool Ok() const { return m_ok; }
  // Why olad cannot run here ("" when it can): no olad, no user nobody, no setpriv.
  const std::string& Missing() const { return m_missing; }
  int Port() const { return m_port; }
  std::string Log() const;
  // The plugins that olad's config folder has on, other than the dummy one.
  std::vector<std::string> PluginsOn() const;

  // SIGKILL and wait.
  void Kill();
  // SIGSTOP / SIGCONT: an olad that takes connections into its backlog and answers nothing.
  void Pause();
  void Resume();
  // Starts olad again on the same port; false when it does not take connections within 10 s.
  bool Restart();

 private:
  bool Start();

  CTempDir m_dir;
  std::string m_config;  // olad's config folder, nobody's
  std::string m_missing;
  int m_port = 0;
  bool m_ok = false;
  std::unique_ptr<CChildProcess> m_process;
};

#endif
