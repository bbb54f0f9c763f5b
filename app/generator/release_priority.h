#pragma once
// The calling thread at real-time priority for the peak-power release. With every processor
// loaded, a releasing thread of ordinary priority that wakes from its sleep waits for a
// processor, and while it waits beside a held load the balancer may stack two held loads on
// one processor: one of them then leaves its barrier a time slice after the others. Raised,
// the thread takes a processor the moment its sleep ends, stores the word, and gives the
// processor back to the load it displaced.
//
// The lowest real-time priority is enough to displace the loads and stays below every
// system thread that has one. Children forked while raised start at ordinary priority.
// A thread that already runs at a real-time policy keeps it untouched. When the policy is
// refused (no right to it, a group without real-time time), the thread stays as it is and
// the release goes at ordinary priority: nothing is reported, the round is the same, only
// less tight with every processor loaded.
//
// Going back may be refused too: clearing the reset-on-fork flag needs a right that rising
// under the real-time limit does not, so the thread then goes back with the flag. When even
// that is refused the thread stays raised: raised() says so, a later restore() asks again, and
// the next guard on the thread starts raised with the thread's own policy to put back, instead
// of taking the raise for a real-time policy of the thread's own.
#include <sched.h>

class ReleasePriority {
public:
    // Raises the calling thread; raised() says whether it was.
    ReleasePriority();
    // Restores the thread's policy when it is still raised.
    ~ReleasePriority() { restore(); }
    ReleasePriority(const ReleasePriority&) = delete;
    ReleasePriority& operator=(const ReleasePriority&) = delete;

    // Puts the thread's own policy back (once it succeeded, later calls do nothing). Must run on
    // the thread that was raised.
    void restore();
    bool raised() const { return m_raised; }

private:
    bool m_raised = false;
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
};
