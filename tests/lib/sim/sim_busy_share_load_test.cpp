// The simulated server's busy share, read from a stat file at most every 100 ms of real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "fixture_root.h"
#include "sim/sim_cpu_load.h"

namespace {

TEST(SimCpuLoad, ShareBetweenRefreshesAtMostEveryHundredMilliseconds) {
    using Clock = std::chrono::steady_clock;
    FixtureRoot root;
    // That a reading comes from the last refresh shows only while less than 100 ms have passed
    // since it: a machine busy with other work may hold the test up for longer, so a round held
    // up is run again, and one round must have shown it.
    bool shownUnrefreshed = false;
    for (int round = 0; round < 5 && !shownUnrefreshed; ++round) {
        SCOPED_TRACE(round);
        // user nice system idle iowait irq softirq steal
        root.text("stat", "cpu  9 9 9 9 9 9 9 9\ncpu0 30 0 10 50 10 0 0 0\ncpu1 0 0 0 100 0 0 0 0\nintr 5\n");
        SimCpuLoad reader(root.at("stat"));
        const Clock::time_point first = Clock::now();
        EXPECT_DOUBLE_EQ(reader.busyShare(0), 0.0);  // one reading tells nothing yet
        EXPECT_DOUBLE_EQ(reader.busyShare(2), 0.0);  // not listed

        root.text("stat", "cpu0 130 0 10 50 10 0 0 0\ncpu1 0 0 25 175 0 0 0 0\n");
        const double unrefreshed = reader.busyShare(0);
        if (Clock::now() - first < std::chrono::milliseconds(100)) {
            shownUnrefreshed = true;
            EXPECT_DOUBLE_EQ(unrefreshed, 0.0);  // not yet refreshed
        }
        usleep(110000);
        EXPECT_DOUBLE_EQ(reader.busyShare(0), 1.0);  // idle and I/O wait are the idle time
        EXPECT_DOUBLE_EQ(reader.busyShare(1), 0.25);
    }
    EXPECT_TRUE(shownUnrefreshed) << "every round was held up for 100 ms between two readings";
}

}  // namespace
