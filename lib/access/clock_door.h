#pragma once
// The clock door under the samplers' own time reads. The real side is the monotonic clock
// and the time-stamp counter instruction; the simulated side answers from the simulated
// server's time base, so that rates agree with its counters (and follow a test's scripted
// clock).
#include <cstdint>

// One reading of the clock: both figures taken together.
struct PlatformTime {
    uint64_t micros = 0;  // of a monotonic clock
    uint64_t tsc = 0;     // the time-stamp counter
};

PlatformTime platformTime();
