// The simulated build's clock: the simulated server's time base.
#include "clock_door.h"

#include <cmath>

#include "sim/sim_clock.h"

uint64_t platformMicros() { return uint64_t(std::llround(SimClock::now().seconds * 1e6)); }

uint64_t platformTimeStamp() { return SimClock::now().tsc; }
