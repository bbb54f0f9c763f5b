#include "release_priority.h"

#include <utility>

#include "sched_door.h"

namespace {

constexpr int kRaisedPolicy = SCHED_FIFO | SCHED_RESET_ON_FORK;

bool realTime(int policy) {
    const int plain = policy & ~SCHED_RESET_ON_FORK;
    return plain == SCHED_FIFO || plain == SCHED_RR || plain == SCHED_DEADLINE;
}

// The thread's own policy while a restore could not put it back: the thread is still raised
// by this class, not real-time by its user's choice, and the next guard on it takes over.
struct Unrestored {
    bool held = false;
    int policy = SCHED_OTHER;
    sched_param param{};
};
thread_local Unrestored t_unrestored;

}  // namespace

ReleasePriority::ReleasePriority() {
    m_policy = sched_getscheduler(0);
    const Unrestored left = std::exchange(t_unrestored, Unrestored{});
    if (left.held && m_policy == kRaisedPolicy) {
        m_policy = left.policy;
        m_param = left.param;
        m_raised = true;
        return;
    }
    if (m_policy < 0 || realTime(m_policy) || sched_getparam(0, &m_param) != 0) return;
    sched_param raised{};
    raised.sched_priority = sched_get_priority_min(SCHED_FIFO);
    m_raised = platformSetScheduler(kRaisedPolicy, &raised) == 0;
}

void ReleasePriority::restore() {
    if (!m_raised) return;
    // Clearing the reset-on-fork flag needs CAP_SYS_NICE even where the real-time limit let the
    // thread rise: refused, the thread goes back with the flag kept (its children then start
    // at nice 0 when its own nice value is below 0).
    m_raised = platformSetScheduler(m_policy, &m_param) != 0 &&
               platformSetScheduler(m_policy | SCHED_RESET_ON_FORK, &m_param) != 0;
    t_unrestored = {m_raised, m_policy, m_param};
}
