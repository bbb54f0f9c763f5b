#include "release_priority.h"

#include "sched_door.h"

namespace {

bool realTime(int policy) {
    const int plain = policy & ~SCHED_RESET_ON_FORK;
    return plain == SCHED_FIFO || plain == SCHED_RR || plain == SCHED_DEADLINE;
}

}  // namespace

ReleasePriority::ReleasePriority() {
    m_policy = sched_getscheduler(0);
    if (m_policy < 0 || realTime(m_policy) || sched_getparam(0, &m_param) != 0) return;
    sched_param raised{};
    raised.sched_priority = sched_get_priority_min(SCHED_FIFO);
    m_raised = platformSetScheduler(SCHED_FIFO | SCHED_RESET_ON_FORK, &raised) == 0;
}

void ReleasePriority::restore() {
    if (!m_raised) return;
    m_raised = false;
    // Going back to an ordinary policy needs no right, so this does not fail for a thread
    // that was allowed to rise.
    platformSetScheduler(m_policy, &m_param);
}
