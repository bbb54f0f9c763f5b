// The processor sampler's clocks: which clock times each kind of counter, the package
// energy unit that turns energy counts into watts, and the tick in microseconds.
#include <gtest/gtest.h>
#include <unistd.h>
#include <x86intrin.h>

#include <memory>
#include <thread>

#include "cpuutil.h"
#include "sim_chipset_fixture.h"

namespace {

TEST(CPUUtilUpdate, ClocksAndEnergyUnit) {
    SimChipsetMachine pkg(simProfileNamed("cvt"));
    auto cpu = pkg.cpu();
    ASSERT_GT(cpu->getCPUEnergyUnit(), 1.0);
    CPUUtil util(cpu.get(), nullptr, nullptr, pkg.msr(), pkg.topology());

    TimeSamples energy;
    util.update(CPUUtil::ENERGY, &energy, 1000);
    usleep(20000);  // so that one joule is a plausible power
    long before = CPUUtil::getTick();
    util.update(CPUUtil::ENERGY, &energy, 1000 + uint64_t(cpu->getCPUEnergyUnit()));  // one joule
    long after = CPUUtil::getTick();
    EXPECT_GE(energy.curTime, uint64_t(before));
    EXPECT_LE(energy.curTime, uint64_t(after));
    const double seconds = (energy.curTime - energy.prevTime) / 1e6;
    ASSERT_GT(seconds, 0.01);
    EXPECT_NEAR(energy.rate, 1.0 / seconds, 1e-9);
    EXPECT_DOUBLE_EQ(energy.delta, cpu->getCPUEnergyUnit());

    TimeSamples residency;
    util.update(CPUUtil::TSC_PERCENT, &residency, 0);
    uint64_t tscBefore = __rdtsc();
    util.update(CPUUtil::TSC_PERCENT, &residency, 500);
    uint64_t tscAfter = __rdtsc();
    EXPECT_GE(residency.curTime, tscBefore);
    EXPECT_LE(residency.curTime, tscAfter);
    EXPECT_DOUBLE_EQ(residency.rate, 500.0 / double(residency.curTime - residency.prevTime) * 100.0);

    // Extremes move only once the sampler is asked to track them.
    TimeSamples rate;
    util.update(CPUUtil::RATE, &rate, 0);
    util.update(CPUUtil::RATE, &rate, 1000);
    EXPECT_EQ(rate.max, 0.0);
    util.trackMax = true;
    usleep(1000);
    util.update(CPUUtil::RATE, &rate, 2000);
    EXPECT_GT(rate.max, 0.0);
}

TEST(CPUUtilHelpers, TickCountsMicrosecondsForward) {
    EXPECT_GE(CPUUtil::OSProcessorCount(), static_cast<long>(std::thread::hardware_concurrency()));
    long previous = CPUUtil::getTick();
    for (int i = 0; i < 1000; ++i) {
        long now = CPUUtil::getTick();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const long start = CPUUtil::getTick();
    usleep(200000);
    const long elapsed = CPUUtil::getTick() - start;
    // Microseconds, not milliseconds or nanoseconds; the upper bound only rules out a wrong unit.
    EXPECT_GE(elapsed, 200000);
    EXPECT_LT(elapsed, 20000000);
}

}  // namespace
