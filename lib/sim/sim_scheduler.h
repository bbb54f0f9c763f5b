#pragma once
// Scheduling policies on the simulated server: the calling thread's policy is changed for
// real (the loads are real processes on real processors), except for the changes the server
// refuses with EPERM (refuse, below). Every change asked for is recorded, the latest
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

// What the server refuses, or-ed together.
// The real-time policies: a program without the right to them (the "rt-priority" fault).
constexpr unsigned kRealTime = 1u << 0;
// Clearing SCHED_RESET_ON_FORK once the thread has it: a program whose real-time limit lets it
// rise but that lacks the capability the flag's clearing needs.
constexpr unsigned kResetOnForkClear = 1u << 1;
// Every change (a security module that allows none).
constexpr unsigned kEveryChange = 1u << 2;

int set(int policy, const sched_param* param);

void refuse(unsigned refusals);
unsigned refusals();
// The changes since the last clearChanges, oldest first.
std::vector<Change> changes();
void clearChanges();

}  // namespace SimScheduler
