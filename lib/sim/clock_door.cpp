// The simulated build's clock: the simulated server's time base. A look at it also fixes the
// instant at which the server answers this thread's register reads (sim_clock.h).
#include "clock_door.h"

#include "sim/sim_clock.h"

PlatformTime platformTime() {
    const SimInstant now = SimClock::look();
    PlatformTime t;
    t.micros = now.micros;
    t.tsc = now.tsc;
    return t;
}
