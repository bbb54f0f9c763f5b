// The processor sampler's passes timed by the real clock, on a simulated package with a
// scripted busy share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cpuutil_sampler_cases.h"

namespace {

// Frequency, residencies and power need the real clock: the sampler times them itself, so
// a pause between a register read and the sampler's clock read shows in the figures. The
// tolerances here allow for a busy machine; accuracy has its own test.
TEST(CPUUtilSampler, FrequencyCStatesAndPowerPerGeneration) {
    const struct {
        Shape shape;
        CPUUtil::FrequencyMethod method;
    } cases[] = {
        {{"cvt", 2, 2}, CPUUtil::FREQ_FIXED},
        {{"cvt", 2, 2}, CPUUtil::FREQ_APERF_MPERF},
        {{"ndl", 2, 2}, CPUUtil::FREQ_FIXED},
        {{"ndl", 4, 1}, CPUUtil::FREQ_APERF_MPERF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape.profile << " " << c.shape.cores << "x" << c.shape.threads
                                        << " method " << c.method);
        SamplerBench b(samplerProfile(c.shape.profile, c.shape.cores, c.shape.threads));
        const bool smt = c.shape.threads == 2;
        const bool coreCounters = std::string(c.shape.profile) == "ndl";
        b.scriptBusy(kBusy);
        b.util->setFreqMethod(c.method);
        b.util->initialize(true);
        b.samplePass();
        usleep(300000);
        b.samplePass();

        for (unsigned t = 0; t < 4; ++t) {
            SCOPED_TRACE(testing::Message() << "thread " << t);
            double truth = b.live->coreRatio(b.server(), 0, coreOf(b, t)) * SimCpuLive::kReferenceHz;
            EXPECT_NEAR(b.rec(t).frequency.value, truth, truth * 0.03);
            if (smt && t % 2 == 0)
                EXPECT_DOUBLE_EQ(b.rec(t).coreFrequency,
                                 (b.rec(t).frequency.value + b.rec(t + 1).frequency.value) / 2);
            else
                EXPECT_DOUBLE_EQ(b.rec(t).coreFrequency, b.rec(t).frequency.value);
        }

        double sumC6 = 0, sumC0 = 0, allIdle = 1;
        for (unsigned core = 0; core < c.shape.cores; ++core) {
            SCOPED_TRACE(testing::Message() << "core " << core);
            const double idle = 1 - b.live->coreBusy(b.server(), 0, core);
            allIdle *= idle;
            CPUSamples& k = b.rec(core);
            EXPECT_NEAR(k.c6.rate, 100 * SimCpuLive::kCoreC6Share * idle, 1.5);
            sumC6 += k.c6.rate;
            if (coreCounters) {
                EXPECT_NEAR(k.c1.rate, 100 * (1 - SimCpuLive::kCoreC6Share) * idle, 1.5);
                EXPECT_DOUBLE_EQ(k.c0.rate, 100 - k.c6.rate - k.c1.rate);
                sumC0 += k.c0.rate;
            }
            EXPECT_EQ(k.ratio.value, 0u);  // not sampled by these passes
        }
        EXPECT_NEAR(b.ext.avgC6, sumC6 / c.shape.cores, 1e-9);
        if (coreCounters) {
            EXPECT_NEAR(b.ext.avgC0, sumC0 / c.shape.cores, 1e-9);
        } else {
            // C1 of a thread: what its core is in neither C0 of this thread nor C6.
            for (unsigned t = 0; t < 4; ++t) {
                const CPUSamples& k = b.rec(smt ? t / 2 : t);
                EXPECT_DOUBLE_EQ(b.rec(t).c1.rate, 100 - b.rec(t).c0.rate - k.c6.rate);
            }
        }
        EXPECT_NEAR(b.ext.pc6.rate, 100 * SimCpuLive::kPackageC6Share * allIdle, 1.5);
        EXPECT_NEAR(b.ext.pc2.rate, 100 * SimCpuLive::kPackageC2Share * allIdle, 1.5);

        double watts = b.live->packageWatts(b.server(), 0);
        EXPECT_NEAR(b.ext.pkgEnergy.rate, watts, watts * 0.03);
    }
}

}  // namespace
