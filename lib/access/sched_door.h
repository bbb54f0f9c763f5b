#pragma once
// The scheduling door under the peak-power release: setting the calling thread's policy
// (reading it is the same everywhere: sched_getscheduler). The real side is the plain system
// call. The simulated side makes the same call, because the loads run for real and the
// release must really be prompt; it refuses what the simulated server refuses (the real-time
// policies with "rt-priority" in ZOR_SIM_FAULTS, more in tests) and keeps the last changes for
// tests to read.
#include <sched.h>

// Sets the calling thread's policy (SCHED_RESET_ON_FORK may be or-ed in): 0, or -1 with errno.
int platformSetScheduler(int policy, const sched_param* param);
