// The simulated server's live processor side: the counters, energy, ratio and voltage
// that follow a scripted busy share and clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "clock_door.h"
#include "imsr.h"
#include "ocmailbox.h"
#include "sim/sim_cpu_load.h"
#include "sim/sim_cpu_regs.h"
#include "sim/sim_server.h"
#include "sim_sampler_fixture.h"

namespace {

constexpr double kLiveTscHz = 2.0e9;

struct LiveCase {
    const char* profile;
    double busy0, busy1;  // the two threads of core 0; core 1 idles
};

TEST(SimCpuLive, CountersFollowTheBusyShareAndTheClock) {
    const LiveCase cases[] = {{"cvt", 1.0, 0.0}, {"cvt", 0.5, 0.5}, {"ndl", 0.25, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << " " << c.busy0 << "/" << c.busy1);
        SamplerBench b(samplerProfile(c.profile, 2, 2));
        b.live->scriptClock(kLiveTscHz);
        b.scriptBusy({c.busy0, c.busy1, 0.0, 0.0});
        b.util->initialize(true);  // every fixed counter running from 0
        SimServer& s = b.server();
        const unsigned ratio = b.live->coreRatio(s, 0, 0);
        const uint64_t tsc0 = b.cpu->timeStamp(0), mperf0 = b.cpu->mperf(0), aperf0 = b.cpu->aperf(0);
        const uint64_t c6 = b.cpu->getCStatesResidency(0, CPU::CORE_C6),
                       c1 = b.cpu->getCStatesResidency(0, CPU::CORE_C1);
        const uint64_t energy = uint64_t(b.cpu->packageEnergy());
        const uint64_t pc6 = b.cpu->getPCStatesResidency(CPU::PKG_C6);
        b.live->advanceClock(0.5);

        EXPECT_EQ(b.cpu->timeStamp(0) - tsc0, uint64_t(kLiveTscHz / 2));
        EXPECT_NEAR(double(b.cpu->mperf(0) - mperf0), c.busy0 * kLiveTscHz / 2, 1);
        EXPECT_NEAR(double(b.cpu->aperf(0) - aperf0), c.busy0 * ratio * 1e8 / 2, 1);
        EXPECT_NEAR(double(b.cpu->fixedCounter(1, 0)),
                    c.busy1 * ratio * 1e8 / 2 * SimCpuLive::kInstructionsPerCycle, 1);
        EXPECT_NEAR(double(b.cpu->fixedCounter(1, 1)), c.busy1 * ratio * 1e8 / 2, 1);
        EXPECT_NEAR(double(b.cpu->fixedCounter(1, 2)), c.busy1 * kLiveTscHz / 2, 1);

        // A core idles only while both its threads do; idle time splits into C6 and C1.
        const double idle = (1 - c.busy0) * (1 - c.busy1);
        EXPECT_NEAR(b.live->coreBusy(s, 0, 0), 1 - idle, 1e-12);
        EXPECT_NEAR(double(b.cpu->getCStatesResidency(0, CPU::CORE_C6) - c6),
                    SimCpuLive::kCoreC6Share * idle * kLiveTscHz / 2, 1);
        EXPECT_NEAR(double(b.cpu->getCStatesResidency(0, CPU::CORE_C1) - c1),
                    (1 - SimCpuLive::kCoreC6Share) * idle * kLiveTscHz / 2, 1);
        // The package sleeps only while every core does (core 1 always idles).
        EXPECT_NEAR(double(b.cpu->getPCStatesResidency(CPU::PKG_C6) - pc6),
                    SimCpuLive::kPackageC6Share * idle * kLiveTscHz / 2, 1);

        const SimProfile& p = b.machine.profile;
        double watts = p.idlePowerWatts + (1 - idle) * p.powerPerBusyCoreWatts;
        EXPECT_DOUBLE_EQ(b.live->packageWatts(s, 0), watts);
        EXPECT_NEAR(double((uint64_t(b.cpu->packageEnergy()) - energy) & 0xFFFFFFFF),
                    watts / 2 * SimCpuRegs::energyUnit(p), 1);
    }
}

// A package holds its busy shares between two readings of the load, at least a refresh
// interval apart; a reading counts from the last instant the package answered for, and shares
// a test scripts from the instant it gives them. Every counter integrates the same shares, so
// MPERF and C6 always agree.
TEST(SimCpuLive, CountersIntegrateTheSharesHeldOverEachStretch) {
    SamplerBench b(samplerProfile("cvt", 1, 1));
    b.live->scriptClock(kLiveTscHz);
    double source = 1.0;
    b.live->setBusyShare([&source](unsigned) { return source; });
    const uint64_t tsc0 = b.cpu->timeStamp(0), mperf0 = b.cpu->mperf(0);
    const uint64_t c6At0 = b.cpu->getCStatesResidency(0, CPU::CORE_C6);
    auto expectShares = [&](double busy, double c6) {
        const double ticks = double(b.cpu->timeStamp(0) - tsc0);
        EXPECT_NEAR((b.cpu->mperf(0) - mperf0) / ticks, busy, 1e-6);
        EXPECT_NEAR((b.cpu->getCStatesResidency(0, CPU::CORE_C6) - c6At0) / ticks, c6, 1e-6);
    };
    const double refresh = SimCpuLoad::kRefreshUs * 1e-6;
    // The load stops half a refresh interval in: busy and C6 shares of the time since 0.
    source = 0.0;
    const struct {
        double advance;
        double busy, c6;
    } steps[] = {
        {refresh / 2, 1.0, 0.0},  // not read again yet: still busy
        {refresh / 2, 0.5, 0.4},  // read again: idle since the last read
        {refresh, 0.25, 0.6},
    };
    for (const auto& step : steps) {
        b.live->advanceClock(step.advance);
        SCOPED_TRACE(testing::Message() << "at " << b.live->now().seconds() << " s");
        expectShares(step.busy, step.c6);
    }
    // Half busy from half a refresh interval later on, whenever it is read.
    b.live->advanceClock(refresh / 2);
    b.live->setBusyShare([](unsigned) { return 0.5; });
    b.live->advanceClock(1.5 * refresh);
    expectShares((refresh / 2 + 1.5 * refresh * 0.5) / (4 * refresh),
                 (2 * refresh * 0.8 + 1.5 * refresh * 0.4) / (4 * refresh));
}

// The samplers' clock reads the instant the registers answer at, to the microsecond, however
// finely the time base moves.
TEST(SimCpuLive, SamplersClockIsTheRegistersInstant) {
    SamplerBench b(samplerProfile("cvt", 1, 1));
    b.live->scriptClock(kLiveTscHz);
    b.scriptBusy({1.0});
    const double countsPerMicro = b.live->coreRatio(b.server(), 0, 0) * SimCpuLive::kReferenceHz * 1e-6;
    const PlatformTime t0 = platformTime();
    const uint64_t aperf0 = b.cpu->aperf(0), mperf0 = b.cpu->mperf(0);
    for (int step = 1; step <= 12; ++step) {
        b.live->advanceClock(0.4e-6);
        const PlatformTime t = platformTime();
        SCOPED_TRACE(testing::Message() << step * 0.4 << " us, read " << t.micros - t0.micros << " us");
        const double micros = double(t.micros - t0.micros);
        EXPECT_NEAR(double(t.tsc - t0.tsc), micros * kLiveTscHz * 1e-6, 1);
        EXPECT_NEAR(double(b.cpu->mperf(0) - mperf0), double(t.tsc - t0.tsc), 1);
        EXPECT_NEAR(double(b.cpu->aperf(0) - aperf0), micros * countsPerMicro, 1);
    }
}

TEST(SimCpuLive, RatioFollowsActiveCoresAndTurboSwitch) {
    SamplerBench b(samplerProfile("cvt", 4, 1));
    SimServer& s = b.server();
    const SimProfile& p = b.machine.profile;
    b.scriptBusy({1.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(b.live->coreRatio(s, 0, 3), p.efficiencyRatio);
    unsigned bucket = 0;
    while (p.turboActiveCores[bucket] < 3) ++bucket;
    EXPECT_EQ(b.live->coreRatio(s, 0, 0), p.turboSse[bucket]);
    EXPECT_EQ(b.cpu->corePstate(0), p.turboSse[bucket]);

    b.cpu->setTurbo(0, false, false);
    EXPECT_EQ(b.cpu->corePstate(1), p.baseRatio);
    EXPECT_NEAR(b.cpu->coreVoltage(1), SimCpuLive::kVoltsAtRatio0 + SimCpuLive::kVoltsPerRatio * p.baseRatio,
                1e-3);
}

TEST(SimCpuLive, VoltageOffsetRaisesVoltageAndPower) {
    SamplerBench b(samplerProfile("ndl", 2, 1));
    SimServer& s = b.server();
    b.scriptBusy({1.0, 0.0});
    const double volts = b.cpu->coreVoltage(0);
    const double watts = b.live->packageWatts(s, 0);
    const unsigned offset = 64;  // 1/16 V
    ASSERT_EQ(b.util->mailbox->setVoltageOverride(OCMailbox::PACKAGE, 0, OCMailbox::NOT_GIVEN,
                                                  OCMailbox::NOT_GIVEN, offset),
              0u);
    EXPECT_NEAR(b.cpu->coreVoltage(0), volts + offset / 1024.0, 1e-3);
    const double scale = (volts + offset / 1024.0) / volts;
    const SimProfile& p = b.machine.profile;
    const double withCoreOffset = watts + p.powerPerBusyCoreWatts * (scale * scale - 1);
    EXPECT_NEAR(b.live->packageWatts(s, 0), withCoreOffset, 0.05);

    // The CLM domain's offset scales the package's power outside the core domain.
    const double coreDomain = b.live->coreDomainWatts(s, 0);
    const double beforeClm = b.live->packageWatts(s, 0);
    ASSERT_EQ(b.util->mailbox->setVoltageOverride(OCMailbox::PACKAGE, 2, OCMailbox::NOT_GIVEN,
                                                  OCMailbox::NOT_GIVEN, offset),
              0u);
    const double clm = (SimCpuLive::kClmNominalVolts + offset / 1024.0) / SimCpuLive::kClmNominalVolts;
    const double uncore = (1 - SimCpuLive::kCoreIdlePowerShare) * p.idlePowerWatts;
    EXPECT_NEAR(b.live->packageWatts(s, 0), beforeClm + uncore * (clm * clm - 1), 1e-9);
    EXPECT_DOUBLE_EQ(b.live->coreDomainWatts(s, 0), coreDomain);
}

TEST(SimCpuLive, StoredValuesUntilStartedAndTheProcessServerRunsLive) {
    SimProfile p = samplerProfile("cvt", 1, 1);
    SimProfileOverride identity(p);
    SimServer server(p, "");
    auto live = SimCpuLive::of(server);
    ASSERT_NE(live, nullptr);
    live->scriptClock(kLiveTscHz);
    live->setBusyShare([](unsigned) { return 1.0; });
    server.pokeMsr(0, 0x198, 0x1234ull << 32 | 0x1700);
    live->advanceClock(1);
    uint64_t v = 0;
    ASSERT_EQ(server.readMsr(0, 0xE8, &v), SimStatus::Ok);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(server.readMsr(0, 0x198, &v), SimStatus::Ok);
    EXPECT_EQ(v, 0x1234ull << 32 | 0x1700);
    live->start();
    live->advanceClock(1);
    ASSERT_EQ(server.readMsr(0, 0xE8, &v), SimStatus::Ok);
    EXPECT_GT(v, 0u);

    std::unique_ptr<IMSR> hw(IMSR::createInstance());
    auto process = SimCpuLive::of(SimServer::instance());
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(process->running());
}

}  // namespace
