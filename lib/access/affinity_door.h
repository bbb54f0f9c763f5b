#pragma once
// The processor-affinity door under the affinity helpers (thread_affinity.h). The real side
// is the plain system call; the simulated side records which simulated processor was asked
// for (a profile may have more processors than the machine) and pins to a real one.
#include <sched.h>
#include <sys/types.h>

int platformSetAffinity(pid_t pid, size_t size, const cpu_set_t* mask);
int platformGetAffinity(pid_t pid, size_t size, cpu_set_t* mask);
// Configured processors: the machine's on the real side; the simulated server's (which may
// be larger than the machine) on the simulated side.
long platformProcessorCount();
