#include "viewencoding.h"

#include "statejson.h"

std::shared_ptr<const std::string> CViewEncoding::Event(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_event && m_snapshot == snapshot) return m_event;
  std::string text = "data: ";
  text += StateJson(*snapshot);
  text += "\n\n";
  m_snapshot = snapshot;
  m_event = std::make_shared<const std::string>(std::move(text));
  return m_event;
}
