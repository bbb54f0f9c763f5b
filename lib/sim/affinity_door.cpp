// The simulated build's affinity calls: recorded per simulated processor, pinned for real.
#include "affinity_door.h"

#include "sim/sim_affinity.h"
#include "sim/sim_profile_choice.h"

int platformSetAffinity(pid_t pid, size_t size, const cpu_set_t* mask) {
    return SimAffinity::set(simCurrentProfile(), pid, size, mask);
}

int platformGetAffinity(pid_t pid, size_t size, cpu_set_t* mask) {
    return SimAffinity::get(simCurrentProfile(), pid, size, mask);
}

long platformProcessorCount() { return long(simCurrentProfile().logicalCount()); }
