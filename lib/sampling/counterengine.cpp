/*
 * Turns two successive readings of a counter into a difference and a rate. step moves the record's
 * current reading and time into its previous slots, then computes the difference with wrap
 * handling. newRate then derives the rate the kind asks for. Any result that is not usable keeps
 * the rate the record already had, and the kept rate also feeds the min/max tracking.
 */
#include "counterengine.h"

#include <cmath>

namespace CounterEngine {

namespace {

uint64_t difference(Kind kind, uint64_t prev, uint64_t cur, unsigned width) {
    if (cur >= prev) return cur - prev;
    // The package and core energy counters are 32 bits wide and wrap there.
    if (kind == Kind::Energy) return cur + (uint64_t{1} << 32) - prev;
    // Unsigned subtraction wraps modulo 2^64, and the mask cuts that back to the counter's width:
    // a 48-bit counter going from 2^48-10 to 5 gives 15.
    if (width > 0 && width < 64) return (cur - prev) & ((uint64_t{1} << width) - 1);
    return cur - prev;  // modulo 2^64
}

bool usableDivisor(double d) { return d > 0 && std::isfinite(d); }

// Joules per second from a count difference over microseconds, or NaN when undefined.
double watts(double diff, double elapsedUs, double unit) {
    if (!usableDivisor(elapsedUs) || !usableDivisor(unit)) return NAN;
    double ms = elapsedUs / 1000.0;
    // Equals counts per second divided by unit. Example: diff 16384 over 1,000,000 us with unit
    // 16384 gives ms 1000, then 16384, then 1 W.
    return diff / ms * 1000.0 / unit;
}

double newRate(Kind kind, double diff, double elapsed, double unit, double old) {
    switch (kind) {
    case Kind::Rate:
        if (!usableDivisor(elapsed)) return old;
        // Counts per second from microseconds: 500 counts over 250,000 us gives 2000.
        return diff / (elapsed / 1000.0) * 1000.0;
    case Kind::Energy:
    case Kind::DramEnergy: {
        double w = watts(diff, elapsed, unit);
        // Written so that NaN fails too.
        return (w >= 0 && w <= kMaxWatts) ? w : old;
    }
    case Kind::TscPercent:
        if (!usableDivisor(elapsed)) return old;
        // Both values are time-stamp ticks here: 300 over 1200 gives 25 percent.
        return diff / elapsed * 100.0;
    case Kind::Delta: return old;
    case Kind::MemLines:
        // Answers 0 before the elapsed check, so a zero difference reads as zero bandwidth even
        // when no time passed.
        if (diff == 0) return 0;
        if (!usableDivisor(elapsed)) return old;
        // Lines of 64 bytes per microsecond, in MB/s.
        return 64.0 * diff / 1000.0 / (elapsed / 1000.0);
    }
    return old;
}

}  // namespace

TimeSamples step(const TimeSamples& rec, Kind kind, uint64_t value, uint64_t now, double unit,
                 const Tracking& tracking, unsigned width) {
    TimeSamples next = rec;
    // The shift must come before the difference, which reads the new prev and cur fields.
    next.prevTime = rec.curTime;
    next.prevValue = rec.curValue;
    next.curTime = now;
    next.curValue = value;

    double diff = static_cast<double>(difference(kind, next.prevValue, next.curValue, width));
    double elapsed = static_cast<double>(next.curTime - next.prevTime);

    double rate = newRate(kind, diff, elapsed, unit, rec.rate);
    // Catches an infinite or NaN Rate or TscPercent result, such as one from a NaN diff, which
    // newRate's own checks let through.
    next.rate = std::isfinite(rate) ? rate : rec.rate;
    next.delta = diff;
    trackExtremes(next.rate, next.min, next.max, tracking);
    return next;
}

}  // namespace CounterEngine
