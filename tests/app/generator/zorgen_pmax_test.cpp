// The peak-power cycle with recording processor operations: the word is 0 at every launch,
// the countdown lines of the three times, what hides them, the random times, and the sleeps
// the cycle asks for. The rounds' real loads and timings are in zorgen_load_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_scheduler_fixture.h"
#include "text_pattern.h"
#include "zorgen_fixture.h"

namespace {

constexpr int kRounds = 2;

// The cycle's output and its launches when the run stops at the launch after kRounds rounds.
struct Cycle {
    std::string output;
    std::vector<std::string> calls;
    uint64_t slept = 0;
    // The generator thread's policy changes, "FIFO" or "OTHER", with "!" when not done.
    std::vector<std::string> priority;
};

Cycle runCycle(ZORCli& z, uint32_t ct, int s1, int s2, int s0) {
    z.ct = ct;
    z.s1 = s1;
    z.s2 = s2;
    z.s0 = s0;
    z.cp = 50;
    static ZORCli* front;
    front = &z;
    RecordedOpsGuard ops;
    RecordedOps::onCpu = [] {
        if (RecordedOps::taken().size() > kRounds) front->runStop.request(0);
    };
    ZORGen gen(&z);
    SimScheduler::clearChanges();
    const uint64_t before = z.runStop.requestedSleepMicros();
    testing::internal::CaptureStdout();
    EXPECT_EQ(gen.execute(), 0);
    EXPECT_EQ(gen.waitForDone(), 0);
    Cycle c;
    c.output = capturedStdout();
    // The idle snapshot's line comes first (not under -q or -mon): the countdown follows it.
    c.output = c.output.substr(c.output.rfind('\n') + 1);
    c.calls = RecordedOps::taken();
    c.slept = z.runStop.requestedSleepMicros() - before;
    for (const SimScheduler::Change& change : SimScheduler::changes())
        c.priority.push_back(std::string(change.policy == SCHED_FIFO ? "FIFO" : "OTHER") +
                             (change.done ? "" : "!"));
    return c;
}

// Each launch finds the word at 0; each round counts down the three times, overwriting its
// line; a stop at a launch ends the cycle before its countdown. The level is forced to 100.
TEST(PeakPowerCycle, RoundsCountDownTheirTimes) {
    for (uint32_t ct : {6u, 7u}) {
        GenFrontEnd g("default");
        ASSERT_TRUE(g.ready);
        g.cli().quietMode = false;
        g.cli().zormon = false;
        Cycle c = runCycle(g.cli(), ct, 40, 50, 60);
        EXPECT_EQ(c.output, "\r40 ms\r50 ms\r60 ms\r40 ms\r50 ms\r60 ms") << ct;
        EXPECT_EQ(c.calls, (std::vector<std::string>{"cpu@0", "cpu@0", "cpu@0"})) << ct;
        EXPECT_EQ(g.cli().cp, 100u);
    }
}

// -q and -mon hide the countdown; the cycle is otherwise the same, and sleeps exactly its
// times (no snapshot waits under -q or -mon).
TEST(PeakPowerCycle, QuietOrMonitorHidesTheCountdown) {
    for (int hide = 0; hide < 2; ++hide) {
        GenFrontEnd g("default");
        ASSERT_TRUE(g.ready);
        g.cli().quietMode = hide == 0;
        g.cli().zormon = hide == 1;
        Cycle c = runCycle(g.cli(), 6, 40, 50, 0);
        EXPECT_EQ(c.output, "") << hide;
        EXPECT_EQ(c.slept, kRounds * (40 + 50 + 0) * 1000u) << hide;
        EXPECT_EQ(c.calls.size(), size_t(kRounds + 1)) << hide;
    }
}

// Each release raises the generator thread for the pre-release sleep and restores it after
// the burst; refused, it asks again each round and the rounds are the same. When the reset-on-
// fork flag may not be cleared, the first restore keeps it, and later rounds raise again
// (rather than taking the thread for one at a real-time policy of its own).
TEST(PeakPowerCycle, ReleaseRaisesAndRestoresEachRound) {
    struct Case {
        const char* name;
        unsigned refusals;
        std::vector<std::string> first, later;  // the first round's changes, each later round's
    };
    const Case cases[] = {
        {"granted", 0, {"FIFO", "OTHER"}, {"FIFO", "OTHER"}},
        {"refused", SimScheduler::kRealTime, {"FIFO!"}, {"FIFO!"}},
        {"flag kept", SimScheduler::kResetOnForkClear, {"FIFO", "OTHER!", "OTHER"}, {"FIFO", "OTHER"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GenFrontEnd g("default");
        ASSERT_TRUE(g.ready);
        SchedulerRefuses refused(k.refusals);  // after the simulated server took its faults
        g.cli().quietMode = false;
        Cycle c = runCycle(g.cli(), 6, 40, 50, 60);
        EXPECT_EQ(c.output, "\r40 ms\r50 ms\r60 ms\r40 ms\r50 ms\r60 ms");
        std::vector<std::string> expected = k.first;
        for (int r = 1; r < kRounds; ++r) expected.insert(expected.end(), k.later.begin(), k.later.end());
        EXPECT_EQ(c.priority, expected) << "a real-time policy needs root or CAP_SYS_NICE";
    }
}

// Times of 0: the pre-release time is drawn below 60 ms and the burst time below 1000 ms;
// the idle time stays 0.
TEST(PeakPowerCycle, ZeroTimesAreDrawnAtRandom) {
    GenFrontEnd g("default");
    ASSERT_TRUE(g.ready);
    g.cli().quietMode = false;
    Cycle c = runCycle(g.cli(), 6, 0, 0, 0);
    std::vector<std::string> m;
    std::string rest = c.output;
    const std::string round = "^\\r(\\d+) ms\\r(\\d+) ms\\r0 ms";
    for (int r = 0; r < kRounds; ++r) {
        ASSERT_TRUE(textpattern::search(rest, round, m, rest)) << c.output;
        EXPECT_LT(std::stoul(m[1]), 60u);
        EXPECT_LT(std::stoul(m[2]), 1000u);
    }
    EXPECT_EQ(rest, "");
}

// A launch that fails ends the cycle at once: no countdown, no second round.
TEST(PeakPowerCycle, FailedLaunchEndsIt) {
    GenFrontEnd g("default");
    ASSERT_TRUE(g.ready);
    g.cli().zormon = true;
    g.cli().ct = 6;
    RecordedOpsGuard ops;
    RecordedOps::cpuResult = 1;
    ZORGen gen(&g.cli());
    testing::internal::CaptureStdout();
    ASSERT_EQ(gen.execute(), 0);
    EXPECT_EQ(gen.waitForDone(), 0);
    EXPECT_EQ(capturedStdout(), "");
    EXPECT_EQ(RecordedOps::taken(), std::vector<std::string>{"cpu@0"});
    EXPECT_FALSE(g.cli().runStop.requested());
}

}  // namespace
