/*
 * Turns snapshots into shared, immutable texts under one mutex, so concurrent requests for the
 * same snapshot wait for a single encoding. Event and Poll keep separate caches and both build
 * through Make, while Layout is keyed on the layout pointer alone and so outlasts new snapshots.
 */
#include "viewencoding.h"

#include <algorithm>

#include "statejson.h"

std::shared_ptr<const std::string> CViewEncoding::Event(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Make(m_event, snapshot, [](const SWebSnapshot& s, std::string& text) {
    text += "data: ";
    AppendEventJson(s, text);
    text += "\n\n";
  });
}

std::shared_ptr<const std::string> CViewEncoding::Poll(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::weak_ptr<const std::string>>& older = m_state.older;
  older.erase(std::remove_if(older.begin(), older.end(),
                             [](const std::weak_ptr<const std::string>& text) {
                               return text.expired();
                             }),
              older.end());
  // With two older texts still held and a third cached, even a newer snapshot gets the third, so
  // at most three state texts live at once.
  if (m_state.text && older.size() >= kMaxOlder) return m_state.text;
  return Make(m_state, snapshot, AppendStateJson);
}

std::shared_ptr<const std::string> CViewEncoding::Layout(
    const std::shared_ptr<const SWebSnapshot>& snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without the first test, a first snapshot with a null layout would match the null m_layout and
  // return no text.
  if (!m_layouttext || m_layout != snapshot->layout) {
    m_layout = snapshot->layout;
    m_layouttext = std::make_shared<const std::string>(LayoutJson(m_layout.get()));
  }
  return m_layouttext;
}

std::shared_ptr<const std::string> CViewEncoding::Make(
    SCache& cache, const std::shared_ptr<const SWebSnapshot>& snapshot, const Encoder& encode) {
  if (cache.text && cache.snapshot == snapshot) return cache.text;
  // Built in place, in room for the last size and a little more, so that a large state is
  // neither copied nor grown by doubling.
  const size_t last = cache.text ? cache.text->size() : 0;
  // The old text lives on only while a reader still sends it.
  if (cache.text) cache.older.push_back(cache.text);
  // Dropped before encoding, so an old text nobody holds is freed before the new one is built; if
  // encode throws, the next call starts over.
  cache.text.reset();
  std::string text;
  text.reserve(last + last / 16);
  encode(*snapshot, text);
  cache.snapshot = snapshot;
  cache.text = std::make_shared<const std::string>(std::move(text));
  return cache.text;
}
