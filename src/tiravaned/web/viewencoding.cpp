#include "viewencoding.h"

#include <algorithm>

#include "statejson.h"

std::shared_ptr<const std::string> CViewEncoding::Event(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Make(snapshot);
}

std::shared_ptr<const std::string> CViewEncoding::Poll(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_older.erase(
      std::remove_if(m_older.begin(), m_older.end(),
                     [](const std::weak_ptr<const std::string>& text) { return text.expired(); }),
      m_older.end());
  if (m_event && m_older.size() >= kMaxOlder) return m_event;
  return Make(snapshot);
}

std::shared_ptr<const std::string> CViewEncoding::Make(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  if (m_event && m_snapshot == snapshot) return m_event;
  // Built in place, in room for the last size and a little more, so that a large state is
  // neither copied nor grown by doubling.
  const size_t last = m_event ? m_event->size() : 0;
  // The old text lives on only while a reader still sends it.
  if (m_event) m_older.push_back(m_event);
  m_event.reset();
  std::string text;
  text.reserve(last + last / 16);
  text = "data: ";
  AppendStateJson(*snapshot, text);
  text += "\n\n";
  m_snapshot = snapshot;
  m_event = std::make_shared<const std::string>(std::move(text));
  return m_event;
}
