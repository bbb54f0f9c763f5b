// The settings object reaches the hardware model and the host facts through its library:
// the process's facade unless a test points it at a simulated server of its own.
#include <gtest/gtest.h>

#include "osinfo.h"
#include "sim/sim_profile_catalogue.h"
#include "systemstats.h"
#include "zorcli.h"
#include "zorcli_sim_fixture.h"
#include "zorlib.h"

namespace {

TEST(ModelSeam, DefaultIsTheProcesssFacade) {
    ZORCli z;
    EXPECT_EQ(z.library(), GetZORLib());
    EXPECT_EQ(z.model(), GetZORLib()->GetSystemStats());
}

TEST(ModelSeam, EverySimulatedProfileIsReachedThroughItsOwnLibrary) {
    for (const std::string& name : simProfileNames()) {
        SimFrontEnd fe(name);
        ASSERT_TRUE(fe.initialized) << name;
        EXPECT_EQ(fe.cli.library(), &fe.lib) << name;
        ASSERT_EQ(fe.cli.model(), fe.lib.GetSystemStats()) << name;
        EXPECT_EQ(fe.cli.model()->packageCount(), simSystemProfile(name).packages) << name;
        ASSERT_NE(fe.cli.hostInfo(), nullptr) << name;
        EXPECT_EQ(fe.cli.hostInfo(), fe.lib.osInfo) << name;
    }
}

}  // namespace
