/*
 * Passes affinity and processor-count requests straight to sched_setaffinity, sched_getaffinity
 * and sysconf on Linux.
 */
#include "affinity_door.h"

#include <unistd.h>

int platformSetAffinity(pid_t pid, size_t size, const cpu_set_t* mask) {
    return sched_setaffinity(pid, size, mask);
}

int platformGetAffinity(pid_t pid, size_t size, cpu_set_t* mask) {
    return sched_getaffinity(pid, size, mask);
}

long platformProcessorCount() { return sysconf(_SC_NPROCESSORS_CONF); }
