#pragma once
// The simulated server's one time base. Its time-stamp counter, the live counters that follow
// the busy share (busy integrals, energy, residencies), temperatures and memory traffic, and
// the samplers' own clock reads (through the clock door) all take their time from here: the
// real monotonic clock and time-stamp counter, or, while a test scripts it, a stopped clock
// that moves only when the test advances it, so that every figure of a scripted interval is
// exact.
#include <cstdint>

struct SimInstant {
    double seconds = 0;
    uint64_t tsc = 0;
};

namespace SimClock {

SimInstant now();
// Stops the clock at 0 s with a time-stamp counter of tscHz; advance moves it on.
void script(double tscHz);
void advance(double seconds);
// Back to the real clock.
void unscript();
bool scripted();
// Changes whenever the clock switches between real and scripted: times of different
// generations are not comparable.
unsigned generation();

}  // namespace SimClock
