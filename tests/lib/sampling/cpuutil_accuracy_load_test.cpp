// The sampler against the simulated server's ground truth over one second: with a scripted
// busy share, and with the real one under a pinned spinning child.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "pinned_child.h"
#include "sim/sim_cpu_load.h"
#include "sim_sampler_fixture.h"

namespace {

// Every figure of one one-second measurement within 1 % of the truth; the worst relative
// error in `worst`.
bool withinOnePercent(SamplerBench& b, const std::vector<double>& busy, std::string* worst) {
    b.samplePass();
    sleep(1);
    b.samplePass();
    double maxError = 0;
    auto check = [&](const char* what, double got, double truth) {
        double error = std::fabs(got - truth) / truth;
        if (error > maxError) {
            maxError = error;
            *worst = std::string(what) + " " + std::to_string(got) + " for " + std::to_string(truth);
        }
    };
    for (unsigned t = 0; t < 4; ++t) {
        unsigned pkg = 0, core = 0, slot = 0;
        b.machine.profile.locate(b.os(t), &pkg, &core, &slot);
        check("frequency", b.rec(t).frequency.value,
              b.live->coreRatio(b.server(), 0, core) * SimCpuLive::kReferenceHz);
        check("utilization", b.rec(t).utilization.value, busy[t] * 100);
    }
    check("package power", b.ext.pkgEnergy.rate, b.live->packageWatts(b.server(), 0));
    return maxError <= 0.01;
}

TEST(CPUUtilAccuracy, FiguresWithinOnePercentOfTheTruthOverOneSecond) {
    SamplerBench b(samplerProfile("cvt", 2, 2));
    const std::vector<double> busy = {1.0, 0.5, 0.25, 0.75};
    b.scriptBusy(busy);
    b.util->setFreqMethod(CPUUtil::FREQ_FIXED);
    b.util->initialize(true);
    // A machine busy with other work may pause the sampler between a register read and its
    // clock read; one undisturbed second out of three is enough to show the accuracy.
    std::string worst;
    bool accurate = false;
    for (int attempt = 0; attempt < 3 && !accurate; ++attempt) accurate = withinOnePercent(b, busy, &worst);
    EXPECT_TRUE(accurate) << "worst: " << worst;
}

TEST(CPUUtilAccuracy, PinnedSpinningChildShowsOnItsProcessorOnly) {
    // The machine's own shape: simulated processor N is real CPU N.
    SamplerBench b(simProfileNamed("cvt"));
    const unsigned machine = simMachineCpus();
    ASSERT_EQ(b.machine.profile.logicalCount(), machine);
    const unsigned target = machine - 1;

    // Spinning on its processor once it has pinned itself: the child waits for that.
    PinnedChild child(int(target), spinForever);
    ASSERT_TRUE(child.pinned()) << "no child spinning on processor " << target;

    // A reader of its own: the same window as the sampler's, measured apart from it.
    SimCpuLoad reference;
    reference.busyShare(0);
    b.util->setFreqMethod(CPUUtil::FREQ_APERF_MPERF);
    b.util->initialize(true);
    b.samplePass();
    sleep(1);
    b.samplePass();
    usleep(1000);

    for (unsigned t = 0; t < b.cpu->threadCount(); ++t) {
        const unsigned os = b.os(t);
        SCOPED_TRACE(testing::Message() << "processor " << os);
        const double share = reference.busyShare(os) * 100;
        const double utilization = b.rec(t).utilization.value;
        if (os == target) {
            EXPECT_GT(utilization, 90.0);
        } else {
            // The rest of the machine is not ours to keep idle; the sampler must show what
            // really ran there, near 0 when nothing did.
            EXPECT_NEAR(utilization, share, 15.0);
            if (share < 5) {
                EXPECT_LT(utilization, 10.0);
            }
        }
    }
}

}  // namespace
