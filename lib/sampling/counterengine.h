#pragma once
// The arithmetic that turns two successive readings of a free-running counter into a
// difference and a rate. One step function serves every sampler; the samplers only
// supply the reading, the clock and the unit.
#include <cstdint>

#include "timesamples.h"

namespace CounterEngine {

enum class Kind {
    Rate,        // difference per second
    Energy,      // 32-bit energy counter: watts, 0 to 1000 accepted
    TscPercent,  // difference as percent of the elapsed time-stamp ticks
    Delta,       // difference only; rate untouched
    DramEnergy,  // 64-bit energy counter: watts, 0 to 1000 accepted, a wrap is rejected
    MemLines,    // 64-byte lines: MB/s
};

constexpr double kMaxWatts = 1000.0;

// The record after one update with `value` read at `now` (microseconds, or ticks for
// TscPercent). `unit` divides energy counts into joules and is ignored by other kinds.
// A reading that gives no usable rate (no time passed, a zero or bad unit, a result out
// of range or not finite) keeps the previous rate. `width` is the counter's width in bits:
// a counter narrower than 64 bits (the 48-bit fixed counters) wraps at its own width.
TimeSamples step(const TimeSamples& rec, Kind kind, uint64_t value, uint64_t now, double unit,
                 const Tracking& tracking = Tracking(), unsigned width = 64);

}  // namespace CounterEngine
