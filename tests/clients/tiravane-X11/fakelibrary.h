// A stand-in for the light-client library at its seam, the global function table: records what
// the grabbers hand it, frame by frame, and decides when sending fails or the run stops.
#ifndef TIRAVANE_TESTS_FAKELIBRARY_H
#define TIRAVANE_TESTS_FAKELIBRARY_H

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SColour {
  int red, green, blue;
  bool operator==(const SColour& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

// The samples of one frame, by grid column and row.
using Frame = std::map<std::pair<int, int>, SColour>;

class CFakeLibrary {
 public:
  // Fills the function table; only one fake exists at a time.
  CFakeLibrary();
  ~CFakeLibrary();
  CFakeLibrary(const CFakeLibrary&) = delete;
  CFakeLibrary& operator=(const CFakeLibrary&) = delete;

  // The handle to give the grabber, and the stop flag whose address it gets.
  void* Handle() { return this; }
  std::atomic<bool> m_stop{false};

  // After this many sent frames the stop flag is set (when m_failafter is 0)...
  int m_stopafter = 1;
  // ...or, when positive, the send of frame m_failafter fails with m_errortext.
  int m_failafter = 0;
  std::string m_errortext = "fake send failure";
  // Called before each sample is stored, with its column and row.
  std::function<void(int x, int y)> m_onpixel;
  // Called after each successful send, with the number of frames sent so far.
  std::function<void(int frames)> m_onframe;

  std::vector<std::pair<int, int>> m_scanranges;
  std::vector<Frame> m_frames;  // every frame handed to sendrgb, the failed one included
  std::vector<int> m_syncs;     // the sync argument of every send
  int m_badcalls = 0;           // calls with another handle, or sends with an output array

 private:
  static void SetScanRange(void* handle, int width, int height);
  static void AddPixelXY(void* handle, int x, int y, int* rgb);
  static int SendRgb(void* handle, int sync, int* outputused);
  static const char* GetError(void* handle);

  Frame m_current;
};

#endif
