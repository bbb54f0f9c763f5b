// Where the ramp stops on a simulated server whose power follows the offsets: the rates
// the ramp compares are measured over real (scaled) time.
#include <gtest/gtest.h>

#include <cstdio>

#include "ramp_server.h"

namespace {

// The simulated package draws more with higher offsets; the ramp stops at the first offset
// whose power is above 98 % of the TDP, within the noise of a 10 ms rate interval (the
// clock runs at a tenth of real time).
TEST(VoltageRamp, StopsWherePowerCrossesTheTarget) {
    RampServer r(rampProfile(true, true), 0.1);
    ASSERT_TRUE(r.ok);
    SimServer& s = r.fe.server();
    const double noOffset = r.live->packageWatts(s, 0);
    r.writeOffsets(0, 100);
    const double at100 = r.live->packageWatts(s, 0);
    r.writeOffsets(0, 0);
    ASSERT_GT(at100, noOffset * 1.1);  // both domains' offsets raise the power
    r.setTdp(0, at100 / 0.98);

    std::vector<std::string> out = r.overClock(0x1);
    ASSERT_EQ(out.size(), 4u);
    unsigned oc = 0;
    ASSERT_EQ(sscanf(out[3].c_str(), "CPU_0: [OVERCLOCK] OC=%umV", &oc), 1) << out[3];
    EXPECT_GE(oc, 70u);
    EXPECT_LE(oc, 130u);
    EXPECT_EQ(r.offsets(0), uniform(s.profile().coresPerPackage, oc, oc));
}

}  // namespace
