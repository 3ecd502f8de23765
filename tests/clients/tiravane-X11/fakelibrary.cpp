/*
 * Connects the global function table to the one living CFakeLibrary: the constructor fills the
 * entries with the static methods and the destructor sets them to null. Samples gather in
 * m_current until SendRgb files them as a frame and starts an empty one.
 */
#include "fakelibrary.h"

#include "binding/lightlibrary.h"

namespace {
CFakeLibrary* g_fake = nullptr;

// A wrong handle is counted, yet the call still reaches the living fake, so one must exist.
CFakeLibrary* Check(void* handle) {
  if (handle != g_fake) g_fake->m_badcalls++;
  return g_fake;
}
}  // namespace

CFakeLibrary::CFakeLibrary() {
  g_fake = this;
  tiravane_setscanrange = SetScanRange;
  tiravane_addpixelxy = AddPixelXY;
  tiravane_sendrgb = SendRgb;
  tiravane_geterror = GetError;
}

CFakeLibrary::~CFakeLibrary() {
  tiravane_setscanrange = nullptr;
  tiravane_addpixelxy = nullptr;
  tiravane_sendrgb = nullptr;
  tiravane_geterror = nullptr;
  g_fake = nullptr;
}

void CFakeLibrary::SetScanRange(void* handle, int width, int height) {
  Check(handle)->m_scanranges.emplace_back(width, height);
}

void CFakeLibrary::AddPixelXY(void* handle, int x, int y, int* rgb) {
  CFakeLibrary* fake = Check(handle);
  if (fake->m_onpixel) fake->m_onpixel(x, y);
  fake->m_current[{x, y}] = SColour{rgb[0], rgb[1], rgb[2]};
}

int CFakeLibrary::SendRgb(void* handle, int sync, int* outputused) {
  CFakeLibrary* fake = Check(handle);
  if (outputused != nullptr) fake->m_badcalls++;
  fake->m_frames.push_back(fake->m_current);
  fake->m_current.clear();
  fake->m_syncs.push_back(sync);
  const int frames = static_cast<int>(fake->m_frames.size());
  // The frame is already stored here. With m_failafter 3, sends 1 and 2 return 1 and send 3
  // returns 0 without calling m_onframe.
  if (fake->m_failafter > 0 && frames >= fake->m_failafter) return 0;
  if (fake->m_onframe) fake->m_onframe(frames);
  if (fake->m_failafter == 0 && frames >= fake->m_stopafter) fake->m_stop = true;
  return 1;
}

const char* CFakeLibrary::GetError(void* handle) { return Check(handle)->m_errortext.c_str(); }
