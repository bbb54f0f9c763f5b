// The simulated server's busy share, read from a stat file at most every 100 ms of real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixture_root.h"
#include "sim/sim_cpu_load.h"

namespace {

TEST(SimCpuLoad, ShareBetweenRefreshesAtMostEveryHundredMilliseconds) {
    FixtureRoot root;
    // user nice system idle iowait irq softirq steal
    root.text("stat", "cpu  9 9 9 9 9 9 9 9\ncpu0 30 0 10 50 10 0 0 0\ncpu1 0 0 0 100 0 0 0 0\nintr 5\n");
    SimCpuLoad reader(root.at("stat"));
    EXPECT_DOUBLE_EQ(reader.busyShare(0), 0.0);  // one reading tells nothing yet
    EXPECT_DOUBLE_EQ(reader.busyShare(2), 0.0);  // not listed

    root.text("stat", "cpu0 130 0 10 50 10 0 0 0\ncpu1 0 0 25 175 0 0 0 0\n");
    EXPECT_DOUBLE_EQ(reader.busyShare(0), 0.0);  // not yet refreshed
    usleep(110000);
    EXPECT_DOUBLE_EQ(reader.busyShare(0), 1.0);  // idle and I/O wait are the idle time
    EXPECT_DOUBLE_EQ(reader.busyShare(1), 0.25);
}

}  // namespace
