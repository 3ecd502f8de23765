// CAttackRig: a daemon with its web view under attack, and the figures that tell whether its
// lights noticed. The daemon drives one DDP output to a receiver of the test's own on loopback;
// while a phase is measured, a probe client sends a frame of new colours every period and times
// each round trip ("rgb 1 ..." to "ok"), and the receiver times the frames the output sends (the
// packet that pushes each). A stop tells whether the last frame that went out was black.
#ifndef TIRAVANE_TESTS_ATTACKRIG_H
#define TIRAVANE_TESTS_ATTACKRIG_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "daemon.h"
#include "lineclient.h"

class CAttackRig {
 public:
  struct SFigures {
    std::vector<double> roundtripsms;  // of the probe's frames
    std::vector<double> intervalsms;   // between frames at the receiver
    int frames = 0;                    // frames the receiver got

    // 99th percentiles (nearest rank).
    double Roundtrip99() const;
    double Interval99() const;
    // Pools other's samples with these.
    void Add(const SFigures& other);
  };

  // lights: one per LED of the output, as a grid; daemonkeys: extra lines for [daemon].
  CAttackRig(int lights, int periodms, const std::string& daemonkeys = "");
  ~CAttackRig();
  CAttackRig(const CAttackRig&) = delete;
  CAttackRig& operator=(const CAttackRig&) = delete;

  bool Ok() const { return m_daemon && m_daemon->Ok() && m_webport > 0; }
  CDaemon& Daemon() { return *m_daemon; }
  int WebPort() const { return m_webport; }
  // Runs the probe for duration; all zero when a round trip failed.
  SFigures Measure(std::chrono::milliseconds duration);
  // SIGTERM: the exit status; black tells whether the last frame received was all black.
  int Stop(bool& black);

 private:
  struct SReceiver;
  int m_periodms;
  int m_lights;
  std::unique_ptr<SReceiver> m_receiver;
  std::unique_ptr<CDaemon> m_daemon;
  std::unique_ptr<CLineClient> m_probe;  // stays the source from phase to phase
  int m_webport = 0;
};

#endif
