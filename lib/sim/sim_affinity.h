#pragma once
// Affinity on the simulated server. A profile may have more logical processors than the
// machine, so the processors a thread asks for are recorded and the thread is really pinned
// to real CPU (N modulo the machine's count). While a thread stays pinned as recorded, it is
// "on" the simulated processor it asked for; otherwise on the one its real CPU stands for.
#include <sched.h>
#include <sys/types.h>

struct SimProfile;

namespace SimAffinity {

// The threads and processes whose records are kept at once, in a table fixed at the start (a
// load forked from the threaded tool pins itself, and may not allocate). One more while all
// of them are still pinned as recorded is refused (ENOMEM).
constexpr size_t kMaxRecorded = 1024;

int set(const SimProfile& profile, pid_t pid, size_t size, const cpu_set_t* mask);
int get(const SimProfile& profile, pid_t pid, size_t size, cpu_set_t* mask);
// The simulated processor the calling thread is on.
unsigned currentProcessor(const SimProfile& profile);
unsigned realCpuOf(unsigned simulated);

}  // namespace SimAffinity
