// The driver's two small start-up operations.
#ifndef TIRAVANE_STARTUP_H
#define TIRAVANE_STARTUP_H

#include <string>

// Writes "ERROR: ", the text and a newline to the unbuffered standard error.
void PrintError(const std::string& text);
// Forks into the background for -f: the parent exits 0; the child starts a new session and
// discards its standard output and standard error. Returns only in the process that runs on.
void Daemonize();

#endif
