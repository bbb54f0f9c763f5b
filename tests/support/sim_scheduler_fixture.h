#pragma once
// The simulated server's scheduler in tests: the real-time policies refused for a guard's
// lifetime, and the policy changes one thread asked for.
#include <unistd.h>

#include <vector>

#include "sim/sim_scheduler.h"

class RealTimeRefused {
public:
    RealTimeRefused() { SimScheduler::refuseRealTime(true); }
    ~RealTimeRefused() { SimScheduler::refuseRealTime(false); }
    RealTimeRefused(const RealTimeRefused&) = delete;
    RealTimeRefused& operator=(const RealTimeRefused&) = delete;
};

inline std::vector<SimScheduler::Change> schedulerChangesOf(pid_t tid) {
    std::vector<SimScheduler::Change> of;
    for (const SimScheduler::Change& c : SimScheduler::changes())
        if (c.tid == tid) of.push_back(c);
    return of;
}
