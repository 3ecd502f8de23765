// The usage text the client must print, word for word.
#ifndef TIRAVANE_TESTS_USAGETEXT_H
#define TIRAVANE_TESTS_USAGETEXT_H

// Holds the expected usage output as adjacent string literals that the compiler joins into one, so
// a line break exists just where \n is written and the text closes with an empty line; inline lets
// several test sources include it and share one array.
inline const char kUsage[] =
    "Usage: tiravane-X11 [OPTION]\n"
    "\n"
    "  options:\n"
    "\n"
    "  -p  priority, from 0 to 255, default is 128\n"
    "  -s  address:[port], set the address and optional port to connect to\n"
    "  -o  add libtiravane option, syntax: [light:]option=value\n"
    "  -l  list libtiravane options\n"
    "  -i  set the interval in seconds, default is 0.1\n"
    "      prefix the value with v to wait for a number of vertical blanks instead\n"
    "  -u  set the number of pixels/rows to use\n"
    "      default is 64 for xrender and 16 for xgetimage\n"
    "  -x  use XGetImage instead of XRender\n"
    "  -d  debug mode\n"
    "  -f  fork\n"
    "  -y  set the sync mode, default is on, valid options are \"on\" and \"off\"\n"
    "\n";

#endif
