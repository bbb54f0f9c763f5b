#pragma once
// The simulated server's one time base. Its time-stamp counter, the live counters that follow
// the busy share (busy integrals, energy, residencies), temperatures and memory traffic, and
// the samplers' own clock reads (through the clock door) all take their time from here: the
// real monotonic clock and time-stamp counter, or, while a test scripts it, a stopped clock
// that moves only when the test advances it, so that every figure of a scripted interval is
// exact.
//
// Its time runs in whole microseconds, the unit of the samplers' clock: the registers answer
// at exactly the instant the samplers read, so a rate never divides counts of one interval by
// the rounded length of another.
//
// A simulated register read takes no simulated time: a thread that looks at the clock (the
// samplers do, through the clock door, before the registers of a pass) is answered as of
// that instant until it looks again, so that the figures of one look agree with each other
// as a real processor's counters agree when read in one go, however long the host takes
// between the reads. A thread that never looked sees the clock as it runs.
#include <cstdint>

struct SimInstant {
    uint64_t micros = 0;
    uint64_t tsc = 0;
    double seconds() const { return double(micros) * 1e-6; }
};

namespace SimClock {

// The instant the calling thread sees: its last look, or the running clock.
SimInstant now();
// The running clock, which the calling thread sees from now on until its next look.
SimInstant look();
// The calling thread sees the running clock again.
void forget();
// Stops the clock at 0 s with a time-stamp counter of tscHz; advance moves it on (by whole
// nanoseconds; the instants seen are the whole microseconds passed).
void script(double tscHz);
void advance(double seconds);
// Back to the real clock.
void unscript();
bool scripted();
// Changes whenever the clock switches between real and scripted: times of different
// generations are not comparable (and earlier looks are forgotten).
unsigned generation();

}  // namespace SimClock
