// The body of the program after start-up: connect to tiravaned, apply the library options, grab
// and send until the pass ends, tear down, and connect again, until a stop is requested.
#ifndef TIRAVANE_CONNECTIONLOOP_H
#define TIRAVANE_CONNECTIONLOOP_H

// 0 after a stop request, 1 after a failure that retrying cannot cure.
int RunConnectionLoop();

#endif
