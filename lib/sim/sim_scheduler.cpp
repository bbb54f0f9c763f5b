/*
 * Wraps sched_setscheduler for the calling thread: set checks the refusal mask stored by refuse,
 * fails with EPERM when a refusal applies and otherwise makes the real call, then records the
 * attempt in a bounded list. The mask is atomic, so refuse may change it from another thread, and
 * the list is read and cleared under its own mutex.
 */
#include "sim/sim_scheduler.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace SimScheduler {

namespace {

std::atomic<unsigned> refused{0};
std::mutex changesLock;
std::deque<Change>& recorded() {
    static std::deque<Change> list;
    return list;
}

bool realTime(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

bool refusedNow(int policy) {
    const unsigned what = refused.load();
    const int now = sched_getscheduler(0);
    // Only a thread whose current policy already carries the flag can clear it; a failed query,
    // which returns a negative value, never counts as clearing.
    const bool clearsFlag = now >= 0 && (now & SCHED_RESET_ON_FORK) && !(policy & SCHED_RESET_ON_FORK);
    return (what & kEveryChange) || ((what & kRealTime) && realTime(policy & ~SCHED_RESET_ON_FORK)) ||
           ((what & kResetOnForkClear) && clearsFlag);
}

void record(const Change& change) {
    std::lock_guard<std::mutex> hold(changesLock);
    recorded().push_back(change);
    // Keeps only the newest kMaxChanges entries by dropping the oldest.
    if (recorded().size() > kMaxChanges) recorded().pop_front();
}

}  // namespace

int set(int policy, const sched_param* param) {
    const int plain = policy & ~SCHED_RESET_ON_FORK;
    int result = -1;
    if (refusedNow(policy))
        errno = EPERM;
    else
        result = sched_setscheduler(0, policy, param);
    // errno is saved around the recording so that recording cannot disturb the errno the caller
    // reads after a failure.
    const int saved = errno;
    record({gettid(), plain, result == 0});
    errno = saved;
    return result;
}

void refuse(unsigned refusals) { refused.store(refusals); }
unsigned refusals() { return refused.load(); }

std::vector<Change> changes() {
    std::lock_guard<std::mutex> hold(changesLock);
    return std::vector<Change>(recorded().begin(), recorded().end());
}

void clearChanges() {
    std::lock_guard<std::mutex> hold(changesLock);
    recorded().clear();
}

}  // namespace SimScheduler
