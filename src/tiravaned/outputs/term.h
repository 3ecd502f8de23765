// The terminal view: the lights on this output as coloured blocks framing a rectangle, each at
// its screen region, in 24-bit ANSI colours on standard output, redrawn in place at the top of
// the terminal with a status line under it (the daemon's power, brightness and mode) while log
// lines scroll in the rows below. A terminal that does not take the
// bytes (scrolling stopped) never blocks the daemon: only the frame being written and the newest
// one wait.
#ifndef TIRAVANED_OUTPUTS_TERM_H
#define TIRAVANED_OUTPUTS_TERM_H

#include <memory>
#include <string>
#include <vector>

#include "outputs/factory.h"
#include "outputs/output.h"
#include "uniquefd.h"

constexpr char kTermTarget[] = "terminal";

class CTermOutput : public COutput {
 public:
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  // Gives the terminal back: whole-screen scrolling, the cursor, default colours.
  ~CTermOutput() override;
  CTermOutput(const CTermOutput&) = delete;
  CTermOutput& operator=(const CTermOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  int PollFd() const override;
  short PollEvents() const override;
  void OnPoll(short revents, int64_t nowus) override;
  void Flush(int64_t timeoutus) override;
  void SetStatus(const std::string& text) override;
  std::string Target() const override { return kTermTarget; }

 private:
  CTermOutput(const std::string& name, int ledcount, std::vector<SLightConfig> lights);
  // Fits the picture to the terminal's size; true when the size changed.
  bool Layout();
  // What (re)starts the screen when the terminal's size changed, else "".
  std::string Start();
  // Where the bytes go: a non-blocking descriptor of our own on the terminal, else stdout.
  int Fd() const { return m_tty.Valid() ? m_tty.Get() : STDOUT_FILENO; }
  // Writes what the descriptor takes now; moves on to the newest frame when one is done.
  void Send();

  std::vector<SLightConfig> m_lights;
  int m_rows = 0, m_cols = 0;     // the terminal
  int m_height = 0, m_width = 0;  // the picture, in character cells
  std::vector<int> m_cellled;     // per cell the LED it shows, -1 for none
  std::string m_status;           // the line under the picture
  std::vector<uint8_t> m_shown;   // the last frame, drawn again with a new status
  bool m_started = false;
  CUniqueFd m_tty;
  std::string m_out;        // being written
  size_t m_outdone = 0;     // bytes of m_out written
  std::string m_nextstart;  // screen restarts that the newest frame must not lose
  std::string m_next;       // the newest frame, waiting for m_out
  // The LED bytes that m_out and m_next draw; empty for what draws no frame.
  std::vector<uint8_t> m_outrgb, m_nextrgb;
};

#endif
