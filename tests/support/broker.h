// CBroker: a private mosquitto for one test, on 127.0.0.1 and a free port, with a folder and a
// config file of its own (no system service, no persistence), killed when the test ends. With a
// login, anonymous clients are refused and only that user gets in. With TLS, it listens with a
// certificate for 127.0.0.1 signed by an authority of the test's own (CaFile(); openssl makes
// both). Publish runs mosquitto_pub.
//
//   CBroker broker;
//   ASSERT_TRUE(broker.Ok()) << broker.Log();
//   ... a client connects to 127.0.0.1:broker.Port() ...
//   broker.Kill();          // gone at once, retained messages and all
//   ASSERT_TRUE(broker.Restart());
#ifndef TIRAVANE_TESTS_BROKER_H
#define TIRAVANE_TESTS_BROKER_H

#include <memory>
#include <string>

#include "childprocess.h"
#include "tempdir.h"

class CBroker {
 public:
  struct SOptions {
    std::string user;  // empty: anonymous clients are welcome
    std::string password;
    bool tls = false;
  };

  CBroker();
  explicit CBroker(const SOptions& options);
  ~CBroker();
  CBroker(const CBroker&) = delete;
  CBroker& operator=(const CBroker&) = delete;

  // True while the broker that was last started runs.
  bool Ok();
  int Port() const { return m_port; }
  // "127.0.0.1:PORT".
  std::string Address() const;
  // Everything the broker (all its runs) logged.
  std::string Log() const;
  const std::string& Dir() const { return m_dir.Path(); }
  // With TLS: the authority's certificate, PEM.
  std::string CaFile() const { return Dir() + "/ca.crt"; }

  // SIGKILL and wait.
  void Kill();
  // Starts the broker again on the same port; false when it does not come up within 10 s.
  bool Restart();
  // SIGSTOP / SIGCONT: a broker that takes connections into its backlog and answers nothing.
  void Pause();
  void Resume();

  // One message through mosquitto_pub (with the login, if any); true when it exits with 0.
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false) const;

 private:
  // Starts mosquitto on m_port, or on free ports until one is taken when m_port is 0.
  bool Start();
  bool StartOn(int port);

  CTempDir m_dir;
  SOptions m_options;
  int m_port = 0;
  std::unique_ptr<CChildProcess> m_process;
};

#endif
