#include "sim/sim_affinity.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sim/sim_profile.h"
#include "sim/sim_profile_catalogue.h"

namespace {

struct Record {
    std::vector<unsigned> simulated;
    cpu_set_t real;
};

std::mutex recordsLock;
// A load forked while another thread (the monitor's, say) holds the records would start with
// the lock held for ever and hang at its first pin: a fork waits for the lock, and both sides
// come out of it with the lock free.
const int recordsForkSafe =
    pthread_atfork([] { recordsLock.lock(); }, [] { recordsLock.unlock(); }, [] { recordsLock.unlock(); });
std::map<pid_t, Record>& records() {
    static std::map<pid_t, Record> byThread;
    return byThread;
}

pid_t target(pid_t pid) { return pid == 0 ? gettid() : pid; }

// Forgets a thread's record when the thread ends, so a later thread given the same id
// does not inherit it.
struct ThreadRecordCleaner {
    pid_t tid = 0;
    ~ThreadRecordCleaner() {
        if (!tid) return;
        std::lock_guard<std::mutex> g(recordsLock);
        records().erase(tid);
    }
};
thread_local ThreadRecordCleaner cleaner;

// The record of a thread, when it is still pinned as recorded.
bool validRecord(pid_t tid, Record* out) {
    {
        std::lock_guard<std::mutex> g(recordsLock);
        auto it = records().find(tid);
        if (it == records().end()) return false;
        *out = it->second;
    }
    cpu_set_t now;
    CPU_ZERO(&now);
    return sched_getaffinity(tid, sizeof now, &now) == 0 && CPU_EQUAL(&now, &out->real);
}

}  // namespace

unsigned SimAffinity::realCpuOf(unsigned simulated) { return simulated % simMachineCpus(); }

int SimAffinity::set(const SimProfile& profile, pid_t pid, size_t size, const cpu_set_t* mask) {
    const unsigned count = profile.logicalCount();
    Record record;
    CPU_ZERO(&record.real);
    for (unsigned n = 0; n < count && n < size * 8; ++n) {
        if (CPU_ISSET_S(n, size, mask)) {
            record.simulated.push_back(n);
            unsigned real = realCpuOf(n);
            if (real < CPU_SETSIZE) CPU_SET(real, &record.real);
        }
    }
    if (record.simulated.empty()) {
        errno = EINVAL;
        return -1;
    }
    pid_t tid = target(pid);
    int rc = sched_setaffinity(tid, sizeof record.real, &record.real);
    if (rc < 0) return rc;
    if (tid == gettid() && tid != getpid()) cleaner.tid = tid;
    std::lock_guard<std::mutex> g(recordsLock);
    records()[tid] = record;
    return rc;
}

int SimAffinity::get(const SimProfile& profile, pid_t pid, size_t size, cpu_set_t* mask) {
    pid_t tid = target(pid);
    Record record;
    std::vector<unsigned> simulated;
    if (validRecord(tid, &record)) {
        simulated = record.simulated;
    } else {
        cpu_set_t real;
        CPU_ZERO(&real);
        if (sched_getaffinity(tid, sizeof real, &real) < 0) return -1;
        const unsigned count = profile.logicalCount();
        for (unsigned n = 0; n < count; ++n)
            if (CPU_ISSET(realCpuOf(n), &real)) simulated.push_back(n);
    }
    memset(mask, 0, size);
    for (unsigned n : simulated)
        if (n < size * 8) CPU_SET_S(n, size, mask);
    return 0;
}

unsigned SimAffinity::currentProcessor(const SimProfile& profile) {
    const unsigned count = profile.logicalCount();
    int cpu = sched_getcpu();
    unsigned real = cpu < 0 ? 0 : unsigned(cpu);
    Record record;
    if (validRecord(gettid(), &record))
        for (unsigned n : record.simulated)
            if (realCpuOf(n) == real) return n;
    return real % count;
}
