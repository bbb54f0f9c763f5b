#pragma once
// Probe workers for launcher tests: a worker that records, in memory shared with the test,
// where and how its workload process runs (pid, processor affinity real and simulated,
// the SIGINT disposition, the signal mask, its arguments), then waits to be killed.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "affinity_door.h"
#include "process_handles.h"
#include "wait_until.h"

struct ProbeRecord {
    volatile int ready;
    volatile int pid;
    volatile int realCpu;  // lowest processor of the real affinity mask
    volatile int realCount;
    volatile int simCpu;  // lowest processor the platform's affinity door reports
    volatile int simCount;
    volatile int sigintDefault;
    volatile int maskEmpty;
    volatile uint64_t args[3];
};

class ProbeBoard {
public:
    static constexpr int kSlots = 64;
    ProbeBoard() {
        void* p = mmap(nullptr, sizeof(ProbeRecord) * kSlots, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        records = p == MAP_FAILED ? nullptr : static_cast<ProbeRecord*>(p);
    }
    ~ProbeBoard() {
        if (records) munmap(records, sizeof(ProbeRecord) * kSlots);
    }
    ProbeBoard(const ProbeBoard&) = delete;
    ProbeBoard& operator=(const ProbeBoard&) = delete;

    ProbeRecord& operator[](int i) { return records[i]; }
    // Waits until the probe in slot i has written its record.
    bool waitReady(int i) {
        return waitUntil([&] { return records[i].ready != 0; });
    }

    ProbeRecord* records;
};

inline int lowestCpu(const cpu_set_t& set, int* count) {
    *count = CPU_COUNT(&set);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) return c;
    return -1;
}

// Fills the record and then waits for its end.
[[noreturn]] inline void probeRun(ProbeRecord* r, uint64_t a, uint64_t b, uint64_t c) {
    r->pid = int(getpid());
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    sched_getaffinity(0, sizeof set, &set);
    r->realCpu = lowestCpu(set, &count);
    r->realCount = count;
    CPU_ZERO(&set);
    platformGetAffinity(0, sizeof set, &set);
    r->simCpu = lowestCpu(set, &count);
    r->simCount = count;
    struct sigaction sa;
    sigaction(SIGINT, nullptr, &sa);
    r->sigintDefault = sa.sa_handler == SIG_DFL;
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    r->maskEmpty = sigisemptyset(&mask);
    r->args[0] = a;
    r->args[1] = b;
    r->args[2] = c;
    __atomic_store_n(&r->ready, 1, __ATOMIC_RELEASE);
    for (;;) pause();
}

// The kernel form: the record in the first argument.
inline void probeKernel(void* record, void* b, void* c) {
    probeRun(static_cast<ProbeRecord*>(record), reinterpret_cast<uint64_t>(record),
             reinterpret_cast<uint64_t>(b), reinterpret_cast<uint64_t>(c));
}
