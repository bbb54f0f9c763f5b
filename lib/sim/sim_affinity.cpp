#include "sim/sim_affinity.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "sim/sim_profile.h"
#include "sim/sim_profile_catalogue.h"

namespace {

static_assert(kSimMaxLogical <= CPU_SETSIZE, "a record's set holds every processor of a server");

// The records are a table fixed at the start and nothing here allocates: loads pin themselves
// right after their fork from the threaded tool, and in such a child the allocator's lock may
// stay held for ever by a thread that was inside it at the fork.
struct Record {
    pid_t tid;  // 0: the slot is free
    cpu_set_t simulated;
    cpu_set_t real;
};

Record recordSlots[SimAffinity::kMaxRecorded];
size_t recordSlotsTaken = 0;  // the slots past it were never taken

std::mutex recordsLock;
// A load forked while another thread (the monitor's, say) holds the records would start with
// the lock held for ever and hang at its first pin: a fork waits for the lock, and both sides
// come out of it with the lock free.
const int recordsForkSafe =
    pthread_atfork([] { recordsLock.lock(); }, [] { recordsLock.unlock(); }, [] { recordsLock.unlock(); });

pid_t target(pid_t pid) { return pid == 0 ? gettid() : pid; }

bool stillPinned(const Record& record) {
    cpu_set_t now;
    CPU_ZERO(&now);
    return sched_getaffinity(record.tid, sizeof now, &now) == 0 && CPU_EQUAL(&now, &record.real);
}

// With the lock held: the slot for tid's record, which is its own, a free one, or else one
// whose thread has ended or been pinned some other way since. Null when none is left.
Record* slotFor(pid_t tid) {
    Record* freeSlot = nullptr;
    for (size_t n = 0; n < recordSlotsTaken; ++n) {
        if (recordSlots[n].tid == tid) return &recordSlots[n];
        if (!freeSlot && recordSlots[n].tid == 0) freeSlot = &recordSlots[n];
    }
    if (freeSlot) return freeSlot;
    if (recordSlotsTaken < SimAffinity::kMaxRecorded) return &recordSlots[recordSlotsTaken++];
    for (Record& record : recordSlots)
        if (!stillPinned(record)) return &record;
    return nullptr;
}

// Forgets a thread's record when the thread ends, so a later thread given the same id
// does not inherit it.
struct ThreadRecordCleaner {
    pid_t tid = 0;
    ~ThreadRecordCleaner() {
        if (!tid) return;
        std::lock_guard<std::mutex> g(recordsLock);
        for (size_t n = 0; n < recordSlotsTaken; ++n)
            if (recordSlots[n].tid == tid) recordSlots[n].tid = 0;
    }
};
thread_local ThreadRecordCleaner cleaner;

// The record of a thread, when it is still pinned as recorded.
bool validRecord(pid_t tid, Record* out) {
    {
        std::lock_guard<std::mutex> g(recordsLock);
        const Record* found = nullptr;
        for (size_t n = 0; n < recordSlotsTaken && !found; ++n)
            if (recordSlots[n].tid == tid) found = &recordSlots[n];
        if (!found) return false;
        *out = *found;
    }
    return stillPinned(*out);
}

}  // namespace

unsigned SimAffinity::realCpuOf(unsigned simulated) { return simulated % simMachineCpus(); }

int SimAffinity::set(const SimProfile& profile, pid_t pid, size_t size, const cpu_set_t* mask) {
    const unsigned count = profile.logicalCount();
    Record record;
    CPU_ZERO(&record.simulated);
    CPU_ZERO(&record.real);
    for (unsigned n = 0; n < count && n < size * 8; ++n) {
        if (CPU_ISSET_S(n, size, mask)) {
            CPU_SET(n, &record.simulated);
            unsigned real = realCpuOf(n);
            if (real < CPU_SETSIZE) CPU_SET(real, &record.real);
        }
    }
    if (CPU_COUNT(&record.simulated) == 0) {
        errno = EINVAL;
        return -1;
    }
    record.tid = target(pid);
    {
        std::lock_guard<std::mutex> g(recordsLock);
        Record* slot = slotFor(record.tid);
        if (!slot) {
            errno = ENOMEM;
            return -1;
        }
        if (sched_setaffinity(record.tid, sizeof record.real, &record.real) < 0) return -1;
        *slot = record;
    }
    if (record.tid == gettid() && record.tid != getpid()) cleaner.tid = record.tid;
    return 0;
}

int SimAffinity::get(const SimProfile& profile, pid_t pid, size_t size, cpu_set_t* mask) {
    pid_t tid = target(pid);
    Record record;
    if (!validRecord(tid, &record)) {
        CPU_ZERO(&record.simulated);
        cpu_set_t real;
        CPU_ZERO(&real);
        if (sched_getaffinity(tid, sizeof real, &real) < 0) return -1;
        const unsigned count = profile.logicalCount();
        for (unsigned n = 0; n < count; ++n)
            if (CPU_ISSET(realCpuOf(n), &real)) CPU_SET(n, &record.simulated);
    }
    memset(mask, 0, size);
    for (unsigned n = 0; n < CPU_SETSIZE && n < size * 8; ++n)
        if (CPU_ISSET(n, &record.simulated)) CPU_SET_S(n, size, mask);
    return 0;
}

unsigned SimAffinity::currentProcessor(const SimProfile& profile) {
    const unsigned count = profile.logicalCount();
    int cpu = sched_getcpu();
    unsigned real = cpu < 0 ? 0 : unsigned(cpu);
    Record record;
    if (validRecord(gettid(), &record))
        for (unsigned n = 0; n < CPU_SETSIZE; ++n)
            if (CPU_ISSET(n, &record.simulated) && realCpuOf(n) == real) return n;
    return real % count;
}
