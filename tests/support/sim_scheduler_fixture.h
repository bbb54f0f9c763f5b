#pragma once
// The simulated server's scheduler in tests: changes refused for a guard's lifetime, and the
// policy changes one thread asked for.
#include <unistd.h>

#include <vector>

#include "sim/sim_scheduler.h"

class SchedulerRefuses {
public:
    // `refusals`: SimScheduler's refusals or-ed together.
    explicit SchedulerRefuses(unsigned refusals) { SimScheduler::refuse(refusals); }
    ~SchedulerRefuses() { SimScheduler::refuse(0); }
    SchedulerRefuses(const SchedulerRefuses&) = delete;
    SchedulerRefuses& operator=(const SchedulerRefuses&) = delete;
};

inline std::vector<SimScheduler::Change> schedulerChangesOf(pid_t tid) {
    std::vector<SimScheduler::Change> of;
    for (const SimScheduler::Change& c : SimScheduler::changes())
        if (c.tid == tid) of.push_back(c);
    return of;
}
