/*
 * Keeps the control state in a file across restarts without making the caller wait for the disk on
 * each change. OnChange remembers the newest state, and OnTick hands it over once the interval
 * since the last hand-over has passed. Hand puts the text into an SWriter, shared with a detached
 * thread under its mutex, and that thread replaces the file. Flush hands over early and waits, for
 * a limited time, until the thread is idle. Load reads the file back.
 */
#include "control/statefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>

#include "control/controljson.h"
#include "log.h"
#include "uniquefd.h"

namespace {

// Far more than a state takes; a larger file is not ours.
constexpr size_t kMaxBytes = 4096;

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A signal cut in before anything was written; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces path with text whole; "" or what failed.
std::string ReplaceFile(const std::string& path, const std::string& text) {
  // One fixed name: a crash leaves at most one of them behind, written over the next time.
  const std::string temporary = path + ".new";
  // O_TRUNC clears a leftover from an earlier crash, and O_NOFOLLOW makes the open fail if the
  // name is a symbolic link.
  CUniqueFd fd(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.Valid()) return "cannot create " + temporary + ": " + std::strerror(errno);
  // The data must be on the disk before the rename, or a power cut could leave path naming an
  // incomplete file.
  if (!WriteAll(fd.Get(), text) || fsync(fd.Get()) != 0) {
    // The message is built before unlink, which may change errno.
    const std::string error = "cannot write " + temporary + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return error;
  }
  fd.Reset();
  // rename swaps the file in one step, so a reader of path finds either the old state or the new
  // one whole.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string error = "cannot rename " + temporary + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return error;
  }
  // The rename itself lasts once the folder is on the disk too.
  const size_t slash = path.rfind('/');
  // "state.json" gives ".", "/state.json" gives "/", and "/a/b/state.json" gives "/a/b".
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  CUniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) fsync(dir.Get());
  return "";
}

}  // namespace

struct CStateFile::SWriter {
  std::mutex mutex;
  std::condition_variable changed;
  std::string path;
  std::string text;  // the newest state to write
  bool pending = false;
  bool writing = false;
  bool stop = false;
  bool failing = false;  // the last write failed, and was logged

  // The thread: writes the newest text until told to stop with nothing left.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return pending || stop; });
      // Reached with nothing pending only when stop is set, so a text handed over before the stop
      // is still written first.
      if (!pending) return;
      const std::string next = std::move(text);
      // Cleared before the write, so a state handed over meanwhile sets it again and gets its own
      // round. Several arriving during one write overwrite each other in text, and just the last
      // is written.
      pending = false;
      writing = true;
      // The slow disk work runs unlocked, so that Hand need not wait for it.
      lock.unlock();
      const std::string error = ReplaceFile(path, next);
      lock.lock();
      writing = false;
      // Logged at the first failure of a run only; failing then keeps quiet until a write
      // succeeds.
      if (!error.empty() && !failing) Log(LogLevel::Warning, "state file: " + error);
      if (error.empty() && failing) Log(LogLevel::Info, "state file " + path + " written again");
      failing = !error.empty();
      // Wakes a Flush that waits for the write to end.
      changed.notify_all();
    }
  }
};

CStateFile::CStateFile(std::string path) : m_path(std::move(path)) {}

CStateFile::~CStateFile() {
  // The wait is bounded, so a hanging disk cannot hold up the stop. The thread is told to end only
  // afterwards, and its own reference keeps the SWriter alive until then.
  Flush(kStopWaitUs);
  if (!m_writer) return;
  std::lock_guard<std::mutex> lock(m_writer->mutex);
  m_writer->stop = true;
  m_writer->changed.notify_all();
}

bool CStateFile::Load(SControl& control, std::string& warning) const {
  const std::string prefix = "state file " + m_path + ": ";
  const std::string defaults =
      "; starting from the defaults, the file stays as it is until the state changes";
  // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer; the file type
  // is checked below.
  CUniqueFd fd(open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  // No file yet is normal, so this returns false without a warning.
  if (!fd.Valid() && errno == ENOENT) return false;
  if (!fd.Valid() || fstat(fd.Get(), &status) != 0) {
    warning = prefix + "cannot read it: " + std::strerror(errno) + defaults;
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    warning = prefix + "not a regular file" + defaults;
    return false;
  }
  // One byte more than allowed: 4096 bytes still pass, while a full buffer of 4097 shows that the
  // file is too large.
  std::string text(kMaxBytes + 1, '\0');
  size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = read(fd.Get(), &text[size], text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      warning = prefix + "cannot read it: " + std::strerror(errno) + defaults;
      return false;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  if (size > kMaxBytes) {
    warning = prefix + "larger than " + std::to_string(kMaxBytes) + " bytes" + defaults;
    return false;
  }
  text.resize(size);
  std::string error;
  if (!ParseControlFile(text, control, error)) {
    warning = prefix + "damaged: " + error + defaults;
    return false;
  }
  return true;
}

void CStateFile::OnChange(const SControl& control, int64_t nowus) {
  m_next = control;
  m_waiting = true;
  // Writes at once if the interval has already passed; otherwise the state waits, and a later
  // change replaces it.
  OnTick(nowus);
}

void CStateFile::OnTick(int64_t nowus) {
  if (m_waiting && nowus >= NextDeadline()) Hand(nowus);
}

int64_t CStateFile::NextDeadline() const {
  return m_waiting ? m_lastus + kIntervalUs : std::numeric_limits<int64_t>::max();
}

void CStateFile::Hand(int64_t nowus) {
  m_waiting = false;
  m_lastus = nowus;
  m_handed++;
  if (!m_writer) {
    m_writer = std::make_shared<SWriter>();
    m_writer->path = m_path;
    // The thread keeps the shared part alive: a stop that cannot wait for it leaves it be.
    std::thread([writer = m_writer] { writer->Run(); }).detach();
  }
  std::lock_guard<std::mutex> lock(m_writer->mutex);
  m_writer->text = ControlFileText(m_next);
  m_writer->pending = true;
  m_writer->changed.notify_all();
}

void CStateFile::Flush(int64_t timeoutus) {
  // Passes the moment at which the waiting state would have fallen due, as no current time is
  // given here.
  if (m_waiting) Hand(m_lastus + kIntervalUs);
  if (!m_writer) return;
  std::unique_lock<std::mutex> lock(m_writer->mutex);
  // Both flags count: pending is already false while the thread is still writing.
  m_writer->changed.wait_for(lock, std::chrono::microseconds(timeoutus),
                             [this] { return !m_writer->pending && !m_writer->writing; });
}
