// The text output: one line per frame, "NAME r,g,b r,g,b ...", to a file or standard output,
// flushed at once, for tests and scripts.
#ifndef TIRAVANED_OUTPUTS_TEXT_H
#define TIRAVANED_OUTPUTS_TEXT_H

#include <cstdio>
#include <memory>

#include "outputs/factory.h"
#include "outputs/output.h"

constexpr char kStandardOutput[] = "standard output";

class CTextOutput : public COutput {
 public:
  // Keys: file = PATH, or "-" (the default) for standard output.
  static std::unique_ptr<COutput> Create(const SOutputSetup& setup, std::string& error,
                                         int& errorline);
  ~CTextOutput() override;
  CTextOutput(const CTextOutput&) = delete;
  CTextOutput& operator=(const CTextOutput&) = delete;

  void Show(const std::vector<uint8_t>& rgb, int64_t nowus) override;
  std::string Target() const override { return m_path; }

 private:
  CTextOutput(const std::string& name, int ledcount, FILE* file, bool owned, std::string path);

  FILE* m_file;
  bool m_owned;        // false for standard output
  std::string m_path;  // kStandardOutput for it
  std::string m_line;
};

#endif
