// Reading the keys of one output type from its section. Each reader leaves the value as it is
// when the key is absent, and returns false with error and errorline set when it is wrong.
#ifndef TIRAVANED_OUTPUTS_SECTIONKEYS_H
#define TIRAVANED_OUTPUTS_SECTIONKEYS_H

#include <cstdint>
#include <string>

#include "outputs/factory.h"

bool ReadRequiredKey(const SOutputSetup& setup, const std::string& key, std::string& value,
                     std::string& error, int& errorline);
bool ReadIntKey(const SOutputSetup& setup, const std::string& key, int min, int max, int& value,
                std::string& error, int& errorline);
// Seconds with an optional decimal point, into microseconds.
bool ReadSecondsKey(const SOutputSetup& setup, const std::string& key, int min, int max,
                    int64_t& valueus, std::string& error, int& errorline);

#endif
