/*
 * Derives the socket name and line lengths from port and light count; 2 lights give 5 + 24 + 1 =
 * 30 bytes.
 */
#include "protocol.h"

#include <algorithm>

std::string LocalSocketName(int port) { return "tiravaned-" + std::to_string(port) + ".sock"; }

size_t RgbLineBytes(size_t lights) { return sizeof("rgb 1") - 1 + 12 * lights + 1; }

size_t LineLimit(size_t lights) { return std::max(kMinLineLimit, RgbLineBytes(lights) + 1); }
