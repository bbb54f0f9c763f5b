/*
 * Builds fixed 1024-bit masks and hands them to the affinity door with the process ID. Each buffer
 * from saveAffinity must reach restoreSavedAffinity once, which frees it.
 */
#include "thread_affinity.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "affinity_door.h"

static_assert(sizeof(cpu_set_t) == 128, "affinity masks are 1024 bits");

bool pinToProcessor(unsigned os) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // A number past the mask leaves it empty, which the kernel refuses.
    if (os < CPU_SETSIZE) CPU_SET(os, &mask);
    return platformSetAffinity(getpid(), sizeof mask, &mask) >= 0;
}

void* saveAffinity() {
    cpu_set_t* mask = static_cast<cpu_set_t*>(calloc(1, sizeof(cpu_set_t)));
    // If the read fails, the buffer stays all zero from calloc.
    if (mask) platformGetAffinity(getpid(), sizeof *mask, mask);
    return mask;
}

void restoreSavedAffinity(void* mask) {
    if (!mask) return;
    platformSetAffinity(getpid(), sizeof(cpu_set_t), static_cast<cpu_set_t*>(mask));
    free(mask);
}
