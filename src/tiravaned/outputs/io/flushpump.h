// Drives one output by itself, outside the event loop: polls its descriptor and runs its timed
// work until done() holds or the deadline passes. Outputs use it to flush at shutdown.
#ifndef TIRAVANED_OUTPUTS_IO_FLUSHPUMP_H
#define TIRAVANED_OUTPUTS_IO_FLUSHPUMP_H

#include <cstdint>
#include <functional>

#include "outputs/output.h"

// Returns done() at the end.
bool FlushPumpOutput(COutput& output, int64_t deadlineus, const std::function<bool()>& done);

#endif
