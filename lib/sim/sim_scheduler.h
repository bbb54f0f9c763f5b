#pragma once
// Scheduling policies on the simulated server: the calling thread's policy is changed for
// real (the loads are real processes on real processors), except that the real-time policies
// are refused with EPERM while refuseRealTime is set (the server's "rt-priority" fault: a
// program without the right to them). Every change asked for is recorded, the latest
// kMaxChanges of them, for tests.
#include <sched.h>
#include <sys/types.h>

#include <vector>

namespace SimScheduler {

struct Change {
    pid_t tid;
    int policy;  // as asked, without SCHED_RESET_ON_FORK
    bool done;   // false when refused or failed
};
constexpr size_t kMaxChanges = 1024;

int set(int policy, const sched_param* param);

void refuseRealTime(bool refuse);
bool realTimeRefused();
// The changes since the last clearChanges, oldest first.
std::vector<Change> changes();
void clearChanges();

}  // namespace SimScheduler
