/*
 * Builds the quoted text byte by byte; maxlength counts input bytes, so escapes, four characters
 * for one byte, can make the result longer than that.
 */
#include "quote.h"

#include <cstdio>

std::string Quoted(const std::string& text, size_t maxlength) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == maxlength) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
