/*
 * Turns each frame into one line of text on a stdio stream. Create picks stdout or opens the file
 * and passes on whether the object owns the stream; Show then writes and flushes within the call,
 * so no frame waits for a later one.
 */
#include "outputs/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::unique_ptr<COutput> CTextOutput::Create(const SOutputSetup& setup, std::string& error,
                                             int& errorline) {
  if (!CheckOutputKeys(setup, {"file"}, error, errorline)) return nullptr;
  auto file = setup.keys.find("file");
  const bool standard = file == setup.keys.end() || file->second.value == "-";
  // Returns before fopen, so checking a configuration neither creates nor empties the file.
  if (setup.checkonly) return CheckedOutput(setup, standard ? kStandardOutput : file->second.value);
  if (standard)
    return std::unique_ptr<COutput>(
        new CTextOutput(setup.name, setup.leds, stdout, false, kStandardOutput));
  // "w" empties an existing file; "e" is the glibc flag that closes the descriptor on exec, so
  // child programs do not inherit it.
  FILE* f = std::fopen(file->second.value.c_str(), "we");
  if (!f) {
    error = "cannot write " + file->second.value + ": " + std::strerror(errno);
    errorline = file->second.line;
    return nullptr;
  }
  return std::unique_ptr<COutput>(
      new CTextOutput(setup.name, setup.leds, f, true, file->second.value));
}

CTextOutput::CTextOutput(const std::string& name, int ledcount, FILE* file, bool owned,
                         std::string path)
    : COutput(name, ledcount), m_file(file), m_owned(owned), m_path(std::move(path)) {}

CTextOutput::~CTextOutput() {
  if (m_owned) std::fclose(m_file);
}

void CTextOutput::Show(const std::vector<uint8_t>& rgb, int64_t /*nowus*/) {
  m_line = Name();
  // Three bytes per LED, four for RGBW.
  const size_t channels = LedCount() > 0 ? std::max<size_t>(1, rgb.size() / LedCount()) : 3;
  for (size_t i = 0; i + channels <= rgb.size(); i += channels) {
    for (size_t k = 0; k < channels; k++) {
      m_line += k == 0 ? ' ' : ',';
      m_line += std::to_string(rgb[i + k]);
    }
  }
  m_line += '\n';
  // The frame is reported only when the whole line was written and flushed.
  if (std::fwrite(m_line.data(), 1, m_line.size(), m_file) == m_line.size() &&
      std::fflush(m_file) == 0)
    ReportSent(rgb);
}
