#include "eventstreams.h"

#include <microhttpd.h>
#include <pthread.h>

#include <cstring>
#include <string>

namespace {

// The most a stream hands the server per call, and so per write: an event of a wall of 10,000
// LEDs (some 80 kB) goes whole.
constexpr size_t kBlock = 128 * 1024;

const std::shared_ptr<const std::string>& Heartbeat() {
  static const auto text = std::make_shared<const std::string>(":\n\n");
  return text;
}

}  // namespace

struct CEventStreams::SStream {
  CEventStreams* owner = nullptr;
  MHD_Connection* connection = nullptr;
  bool started = false;  // the first event, the view as it was at the start, went out
  uint64_t seen = 0;     // the view last sent
  uint64_t beats = 0;    // m_beats when this stream last sent
  std::shared_ptr<const std::string> text;  // what is being sent, from offset on
  size_t offset = 0;
};

CEventStreams::CEventStreams(std::shared_ptr<CSnapshotBoard> board,
                             std::shared_ptr<CViewEncoding> encoding)
    : m_board(std::move(board)), m_encoding(std::move(encoding)) {
  m_thread = std::thread([this] {
    // Named, so that what it costs can be told from the server's thread.
    pthread_setname_np(pthread_self(), "events-waker");
    Wake();
  });
}

CEventStreams::~CEventStreams() { Close(); }

void CEventStreams::Close() {
  m_board->Close();
  if (m_thread.joinable()) m_thread.join();
}

MHD_Response* CEventStreams::Open(MHD_Connection* connection) {
  if (++m_count > kMax) {
    m_count--;
    return nullptr;
  }
  auto* stream = new SStream;
  stream->owner = this;
  stream->connection = connection;
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlock, Read, stream, Free);
  if (!response) {
    Free(stream);
    return nullptr;
  }
  // The stream ends only with its connection, so it needs no chunks: sent as it comes, an event
  // goes out in one write of up to kBlock, rather than one per fill of the connection's buffer
  // (three at 10,000 LEDs).
  MHD_set_response_options(response, MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
  return response;
}

void CEventStreams::Free(void* cls) {
  auto* stream = static_cast<SStream*>(cls);
  stream->owner->m_count--;
  delete stream;
}

ssize_t CEventStreams::Read(void* cls, uint64_t /*pos*/, char* buffer, size_t max) {
  SStream& stream = *static_cast<SStream*>(cls);
  if (!stream.text || stream.offset == stream.text->size()) {
    bool ended = false;
    if (!stream.owner->Next(stream, ended)) return 0;
    if (ended) return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  const size_t n = std::min(max, stream.text->size() - stream.offset);
  std::memcpy(buffer, stream.text->data() + stream.offset, n);
  stream.offset += n;
  return static_cast<ssize_t>(n);
}

bool CEventStreams::Next(SStream& stream, bool& ended) {
  for (;;) {
    const CSnapshotBoard::SPublished published = m_board->Latest();
    if (published.closed) {
      ended = true;
      return true;
    }
    const uint64_t beats = m_beats;
    if (!stream.started || published.view != stream.seen) {
      // Encoded outside the lock, and only once for every stream.
      stream.text = m_encoding->Event(published.snapshot);
      stream.started = true;
      stream.seen = published.view;
    } else if (beats != stream.beats) {
      stream.text = Heartbeat();
    } else {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Under the lock that Wake resumes under: a view published after the check above either
      // shows here or finds this stream waiting.
      if (m_closed) {
        ended = true;
        return true;
      }
      if (m_board->Latest().view != stream.seen || m_beats != stream.beats) continue;
      m_waiting.push_back(stream.connection);
      MHD_suspend_connection(stream.connection);
      return false;
    }
    stream.beats = beats;
    stream.offset = 0;
    return true;
  }
}

void CEventStreams::Wake() {
  uint64_t seen = m_board->Latest().view;
  for (;;) {
    const CSnapshotBoard::SPublished published = m_board->WaitView(seen, kHeartbeat);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (published.view == seen) m_beats++;
    seen = published.view;
    for (MHD_Connection* connection : m_waiting) MHD_resume_connection(connection);
    m_waiting.clear();
    if (published.closed) {
      m_closed = true;
      return;
    }
  }
}
