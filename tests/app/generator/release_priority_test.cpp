// The release's priority, each case on a thread of its own: raised to the lowest real-time
// priority with reset on fork, then the thread's own policy, priority and nice value back,
// by restore() or by the destructor; a refused policy and a thread already at a real-time
// policy are left as they are; a refused way back keeps the flag, or leaves the thread raised
// for the next guard to put back.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "release_priority.h"
#include "sim_scheduler_fixture.h"

namespace {

struct Policy {
    int policy;
    int priority;
    int nice;
    bool operator==(const Policy& o) const {
        return policy == o.policy && priority == o.priority && nice == o.nice;
    }
};

std::ostream& operator<<(std::ostream& out, const Policy& p) {
    return out << "policy " << p.policy << " priority " << p.priority << " nice " << p.nice;
}

Policy current() {
    sched_param p{};
    sched_getparam(0, &p);
    return {sched_getscheduler(0), p.sched_priority, getpriority(PRIO_PROCESS, gettid())};
}

// Runs `body` on a new thread that starts at `start`.
template <class Body>
void onThread(const Policy& start, Body body) {
    std::thread t([&] {
        sched_param p{};
        p.sched_priority = start.priority;
        ASSERT_EQ(sched_setscheduler(0, start.policy, &p), 0)
            << "setting a thread's scheduling policy needs root or CAP_SYS_NICE";
        ASSERT_EQ(setpriority(PRIO_PROCESS, id_t(gettid()), start.nice), 0);
        ASSERT_EQ(current(), start);
        SimScheduler::clearChanges();
        body();
    });
    t.join();
}

// A child forked by the thread: whether it started at the ordinary policy.
bool childStartsOrdinary() {
    const pid_t child = fork();
    if (child == 0) _exit(sched_getscheduler(0) == SCHED_OTHER ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const Policy kOrdinary[] = {
    {SCHED_OTHER, 0, 0},
    {SCHED_OTHER, 0, 5},
    {SCHED_BATCH, 0, 3},
    {SCHED_IDLE, 0, 0},
};

TEST(ReleasePriority, RaisedThenTheThreadsOwnPolicyBack) {
    for (const Policy& start : kOrdinary)
        for (bool byDestructor : {false, true}) {
            SCOPED_TRACE(testing::Message() << start << (byDestructor ? ", destructor" : ", restore()"));
            onThread(start, [&] {
                {
                    ReleasePriority priority;
                    ASSERT_TRUE(priority.raised()) << "a real-time policy needs root or CAP_SYS_NICE";
                    EXPECT_EQ(current(), (Policy{SCHED_FIFO | SCHED_RESET_ON_FORK,
                                                 sched_get_priority_min(SCHED_FIFO), start.nice}));
                    EXPECT_TRUE(childStartsOrdinary());
                    if (!byDestructor) {
                        priority.restore();
                        EXPECT_FALSE(priority.raised());
                        EXPECT_EQ(current(), start);
                        priority.restore();  // nothing more
                    }
                }
                EXPECT_EQ(current(), start);
                EXPECT_EQ(schedulerChangesOf(gettid()).size(), 2u);
            });
        }
}

// A guard that does not raise the thread leaves it as it was, while the guard lives and after.
void expectNotRaised(const Policy& start) {
    {
        ReleasePriority priority;
        EXPECT_FALSE(priority.raised());
        EXPECT_EQ(current(), start);
    }
    EXPECT_EQ(current(), start);
}

// Refused (no right to a real-time policy): the thread stays as it was and nothing is undone.
TEST(ReleasePriority, RefusedLeavesTheThreadAsItWas) {
    SchedulerRefuses refused(SimScheduler::kRealTime);
    for (const Policy& start : kOrdinary) {
        SCOPED_TRACE(start);
        onThread(start, [&] {
            expectNotRaised(start);
            const std::vector<SimScheduler::Change> asked = schedulerChangesOf(gettid());
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].policy, SCHED_FIFO);
            EXPECT_FALSE(asked[0].done);
        });
    }
}

// A thread already at a real-time policy (the program started under one) keeps it.
TEST(ReleasePriority, RealTimeThreadKeepsItsPolicy) {
    for (const Policy& start : {Policy{SCHED_RR, 3, 0}, Policy{SCHED_FIFO, 10, 0}}) {
        SCOPED_TRACE(start);
        onThread(start, [&] {
            expectNotRaised(start);
            EXPECT_TRUE(schedulerChangesOf(gettid()).empty());
        });
    }
}

// The flag may not be cleared (real-time allowed by the limit, without the right the flag's
// clearing needs): the thread goes back to its own policy with the flag kept, and the next
// guard raises it again.
TEST(ReleasePriority, FlagKeptWhereItsClearingIsRefused) {
    SchedulerRefuses refused(SimScheduler::kResetOnForkClear);
    for (const Policy& start : kOrdinary) {
        SCOPED_TRACE(start);
        onThread(start, [&] {
            for (int round = 0; round < 2; ++round) {
                ReleasePriority priority;
                ASSERT_TRUE(priority.raised()) << round;
                priority.restore();
                EXPECT_FALSE(priority.raised()) << round;
                EXPECT_EQ(current(), (Policy{start.policy | SCHED_RESET_ON_FORK, 0, start.nice})) << round;
            }
        });
    }
}

// No way back at all: the thread stays raised and the guard says so, after restore() and after
// its destructor; the next guard on the thread starts raised without asking anything, and puts
// the thread's own policy back once that is allowed.
TEST(ReleasePriority, StillRaisedThreadIsPutBackByTheNextGuard) {
    SchedulerRefuses refused(0);  // lifts the refusal below on every way out
    for (const Policy& start : kOrdinary) {
        SCOPED_TRACE(start);
        onThread(start, [&] {
            const Policy raised{SCHED_FIFO | SCHED_RESET_ON_FORK, sched_get_priority_min(SCHED_FIFO),
                                start.nice};
            {
                ReleasePriority priority;
                ASSERT_TRUE(priority.raised());
                SimScheduler::refuse(SimScheduler::kEveryChange);
                priority.restore();
                EXPECT_TRUE(priority.raised());
                EXPECT_EQ(current(), raised);
            }
            EXPECT_EQ(current(), raised);
            SimScheduler::refuse(0);
            SimScheduler::clearChanges();
            ReleasePriority next;
            EXPECT_TRUE(next.raised());
            EXPECT_TRUE(schedulerChangesOf(gettid()).empty());
            next.restore();
            EXPECT_FALSE(next.raised());
            EXPECT_EQ(current(), start);
        });
    }
}

}  // namespace
