#include "clock_door.h"

#include <x86intrin.h>

#include <ctime>

uint64_t platformMicros() {
    // Monotonic: a step of the wall clock must not make an interval negative or huge.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

uint64_t platformTimeStamp() { return __rdtsc(); }
