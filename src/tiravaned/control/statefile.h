// CStateFile: the control state kept across restarts in one file ([daemon] state = PATH). The
// loop tells it of every change; it hands the newest state to a writer thread at once, or a
// second after the last hand-over, so that a slider's every step costs no disk write and a slow
// disk never holds the lights up. The writer replaces the file whole: a temporary file in the
// same folder, fsync, rename, so that a crash at any moment leaves either the old state or the
// new one. A file that cannot be read is left as it was until the state changes. Time is passed
// in.
#ifndef TIRAVANED_CONTROL_STATEFILE_H
#define TIRAVANED_CONTROL_STATEFILE_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "control/control.h"

class CStateFile {
 public:
  // The least time between two hand-overs to the writer, microseconds.
  static constexpr int64_t kIntervalUs = 1000000;
  // How long the stop waits for the last write, microseconds.
  static constexpr int64_t kStopWaitUs = 500000;

  explicit CStateFile(std::string path);
  // Flush(kStopWaitUs); a writer still stuck on the disk then is left to the process's end.
  ~CStateFile();
  CStateFile(const CStateFile&) = delete;
  CStateFile& operator=(const CStateFile&) = delete;

  const std::string& Path() const { return m_path; }
  // The kept state into control: true when there is one. A missing file is false without a
  // warning; a damaged or unreadable one, or one of another version, false with a warning that
  // names it.
  bool Load(SControl& control, std::string& warning) const;

  // The state is control from nowus on.
  void OnChange(const SControl& control, int64_t nowus);
  // Hands a waiting state to the writer when its time has come.
  void OnTick(int64_t nowus);
  // When a waiting state is due; INT64_MAX when none waits.
  int64_t NextDeadline() const;
  // Hands a waiting state to the writer now and waits at most timeoutus for it to be written.
  void Flush(int64_t timeoutus);
  // States handed to the writer since the start.
  uint64_t Handed() const { return m_handed; }

 private:
  struct SWriter;
  void Hand(int64_t nowus);

  std::string m_path;
  bool m_waiting = false;  // a change not yet handed over
  SControl m_next;
  // The last hand-over; long enough ago at first that the first change goes at once.
  int64_t m_lastus = std::numeric_limits<int64_t>::min() / 2;
  uint64_t m_handed = 0;
  std::shared_ptr<SWriter> m_writer;  // shared with the writer thread, which may outlive us
};

#endif
