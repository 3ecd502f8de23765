// The terminal view: the lights on this output as coloured blocks framing a rectangle, each at
// its screen region, in 24-bit ANSI colours on standard output, redrawn in place at the top of
// the terminal while log lines scroll in the rows below it.
#ifndef TIRAVANED_OUTPUT_TERM_H
#define TIRAVANED_OUTPUT_TERM_H

#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "outputfactory.h"

class CTermOutput : public COutput {
 public:
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  // Gives the terminal back: whole-screen scrolling, the cursor, default colours.
  ~CTermOutput() override;
  CTermOutput(const CTermOutput&) = delete;
  CTermOutput& operator=(const CTermOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;

 private:
  CTermOutput(const std::string& name, int ledcount, std::vector<SOutputLight> lights);
  // Fits the picture to the terminal's size; true when the size changed.
  bool Layout();
  // Appends to m_text what (re)starts the screen when the terminal's size changed.
  void Start();

  std::vector<SOutputLight> m_lights;
  int m_rows = 0, m_cols = 0;     // the terminal
  int m_height = 0, m_width = 0;  // the picture, in character cells
  std::vector<int> m_cellled;     // per cell the LED it shows, -1 for none
  bool m_started = false;
  std::string m_text;
};

#endif
