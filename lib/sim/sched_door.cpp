// The simulated build's scheduling calls: real ones, with the simulated server's refusal.
#include "sched_door.h"

#include "sim/sim_scheduler.h"

int platformSetScheduler(int policy, const sched_param* param) { return SimScheduler::set(policy, param); }
