// CPeer: one connected light client as the daemon sees it: its socket, its bounded input and
// output buffers, and what it has told the daemon as a source of colours.
#ifndef TIRAVANED_CLIENTS_PEER_H
#define TIRAVANED_CLIENTS_PEER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clients/linebuffer.h"

// What a client has told the daemon.
struct SSession {
  bool hello = false;
  int priority = 128;
  bool source = false;       // sent rgb within the silence time
  int64_t lastrgbus = 0;     // monotonic microseconds
  uint64_t sourcesince = 0;  // order in which clients became sources
  uint64_t frames = 0;       // rgb frames received
  int errors = 0;            // error replies sent
  std::vector<uint8_t> colours;
};

class CPeer {
 public:
  // Replies a client may leave unread before it is dropped.
  static constexpr size_t kMaxPending = 256 * 1024;
  // The bytes taken from a client in one pass of the event loop, so that one sending as fast as
  // it can does not hold the others up; the daemon raises it to a frame of its lights, when that
  // is longer, so that a waiting frame of many lights comes in one read.
  static constexpr size_t kReadChunk = 8 * 1024;

  // maxline: the longest request line taken, its "\n" included; readchunk: the most bytes read
  // in one pass; connectedus: when the connection was taken, monotonic microseconds.
  CPeer(int fd, int id, std::string address, size_t maxline, size_t readchunk,
        int64_t connectedus = 0);
  ~CPeer();
  CPeer(const CPeer&) = delete;
  CPeer& operator=(const CPeer&) = delete;

  int Fd() const { return m_fd; }
  int Id() const { return m_id; }
  const std::string& Address() const { return m_address; }
  // The address without its port: the machine it connected from.
  std::string Host() const { return m_address.substr(0, m_address.rfind(':')); }
  int64_t ConnectedUs() const { return m_connectedus; }
  // When the peer last made a request (a line that is not empty), or else connected: how long it
  // has been silent. Monotonic microseconds.
  int64_t LastRequestUs() const { return m_lastrequestus; }
  void Requested(int64_t nowus) { m_lastrequestus = nowus; }
  // When the first byte of the line still unfinished in the input came, or -1 when none is.
  int64_t LineStartUs() const { return m_linestartus; }
  void SetLineStartUs(int64_t us) { m_linestartus = us; }

  enum class ReadResult { Data, Again, Closed };
  // Reads what has arrived, at most the read chunk, into the line buffer.
  ReadResult Read();
  CLineBuffer& Input() { return m_input; }

  void Reply(const std::string& text) { m_output += text; }
  bool HasPending() const { return !m_output.empty(); }
  size_t Pending() const { return m_output.size(); }
  // Sends what the socket takes now; false when the connection is broken.
  bool Flush();

  // Marks the client to be dropped after the current pass of the event loop.
  void Close(const std::string& why) {
    if (m_closereason.empty()) m_closereason = why;
  }
  bool Closing() const { return !m_closereason.empty(); }
  const std::string& CloseReason() const { return m_closereason; }

  SSession& Session() { return m_session; }
  const SSession& Session() const { return m_session; }

 private:
  int m_fd;
  int m_id;
  std::string m_address;  // "HOST:PORT" it connected from
  int64_t m_connectedus;
  int64_t m_lastrequestus;
  int64_t m_linestartus = -1;
  size_t m_readchunk;
  CLineBuffer m_input;
  std::string m_output;
  std::string m_closereason;
  SSession m_session;
};

// The connected peers, in the order they came.
using PeerList = std::vector<std::unique_ptr<CPeer>>;

#endif
