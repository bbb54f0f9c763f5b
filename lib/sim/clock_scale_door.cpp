// The simulated build's run clock: scaled by ZOR_SIM_TIME_SCALE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "clock_scale_door.h"
#include "sim/sim_clock_scale.h"

double platformClockScale() {
    double scale = 1.0;
    std::string error;
    // A value the parser refuses ends the process at once; _exit skips atexit handlers and stdio
    // flushing, and stderr is unbuffered.
    if (!simParseClockScale(getenv("ZOR_SIM_TIME_SCALE"), &scale, &error)) {
        fprintf(stderr, "simulated server: %s\n", error.c_str());
        _exit(1);
    }
    return scale;
}
