#pragma once
// The clock door under the samplers' own time reads. The real side is the monotonic clock
// and the time-stamp counter instruction; the simulated side answers from the simulated
// server's time base, so that rates agree with its counters (and follow a test's scripted
// clock).
#include <cstdint>

// Microseconds of a monotonic clock.
uint64_t platformMicros();
// The time-stamp counter of the calling processor.
uint64_t platformTimeStamp();
