// Log lines on standard error: "tiravaned: LEVEL: text".
#ifndef TIRAVANED_LOG_H
#define TIRAVANED_LOG_H

#include <string>

enum class LogLevel { Error, Warning, Info, Debug };

// Lines above this level are dropped; Info unless set.
void SetLogLevel(LogLevel level);
bool LogEnabled(LogLevel level);
void Log(LogLevel level, const std::string& text);

#endif
