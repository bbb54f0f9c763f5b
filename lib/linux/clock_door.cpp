#include "clock_door.h"

#include <x86intrin.h>

#include <ctime>

PlatformTime platformTime() {
    // Monotonic: a step of the wall clock must not make an interval negative or huge.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    PlatformTime t;
    t.tsc = __rdtsc();
    t.micros = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    return t;
}
