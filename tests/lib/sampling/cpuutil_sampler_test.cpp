// The processor sampler's passes on a simulated package with a scripted busy share: thread
// and pair values, IPC and C-state rules per generation, thermal bits, temperatures,
// power, and what happens when a divisor does not move or the counters are re-programmed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "cpuutil_sampler_cases.h"

namespace {

constexpr double kTscHz = 2.3e9;

TEST(CPUUtilSampler, UtilizationIpcAndC0PerGenerationAndSmt) {
    const Shape shapes[] = {{"cvt", 2, 2}, {"cvt", 4, 1}, {"ndl", 2, 2}, {"ndl", 4, 1}, {"qrv", 2, 2}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.profile << " " << s.cores << "x" << s.threads);
        SamplerBench b(samplerProfile(s.profile, s.cores, s.threads));
        const bool smt = s.threads == 2;
        ASSERT_EQ(b.cpu->isSmtON(), smt);
        const bool coreIsSum = std::string(s.profile) != "cvt";
        b.passesOneSecondApart(kTscHz, kBusy);

        double sumUtil = 0;
        for (unsigned t = 0; t < 4; ++t) {
            SCOPED_TRACE(testing::Message() << "thread " << t);
            CPUSamples& r = b.rec(t);
            EXPECT_NEAR(r.utilization.value, kBusy[t] * 100, 1e-6);
            EXPECT_NEAR(r.ipc, SimCpuLive::kInstructionsPerCycle, 1e-6);
            sumUtil += r.utilization.value;
            if (!coreIsSum) {
                EXPECT_NEAR(r.c0.rate, kBusy[t] * 100, 1e-6);  // MPERF against the TSC
            }
            if (smt && t % 2 == 0) {
                CPUSamples& odd = b.rec(t + 1);
                EXPECT_DOUBLE_EQ(r.coreUtilization, (r.utilization.value + odd.utilization.value) / 2);
                EXPECT_DOUBLE_EQ(r.coreIpc, coreIsSum ? r.ipc + odd.ipc : r.ipc);
                if (!coreIsSum) {
                    EXPECT_DOUBLE_EQ(r.coreC0, (r.c0.rate + odd.c0.rate) / 2);
                }
            } else {
                EXPECT_DOUBLE_EQ(r.coreUtilization, r.utilization.value);
                EXPECT_DOUBLE_EQ(r.coreIpc, r.ipc);
            }
        }
        EXPECT_NEAR(b.ext.avgUtilization, sumUtil / 4, 1e-9);
        const double ipc = SimCpuLive::kInstructionsPerCycle;
        EXPECT_NEAR(b.ext.avgIpc, smt && coreIsSum ? 2 * ipc : ipc, 1e-6);
    }
}

TEST(CPUUtilSampler, VoltageAndPstatePerCore) {
    SamplerBench b(samplerProfile("cvt", 4, 1));
    b.scriptBusy({1.0, 0.0, 1.0, 0.0});
    b.util->sampleCPUVoltage(b.ext);
    b.util->sampleCPUPstate(b.ext);
    double sumVolts = 0, sumRatio = 0;
    for (unsigned core = 0; core < 4; ++core) {
        unsigned ratio = b.live->coreRatio(b.server(), 0, core);
        EXPECT_EQ(b.rec(core).ratio.value, ratio);
        EXPECT_NEAR(b.rec(core).voltage.value, b.live->coreVolts(b.server(), 0, core), 1e-3);
        sumVolts += b.rec(core).voltage.value;
        sumRatio += ratio;
    }
    // Busy cores run at the turbo ratio for two active cores, idle ones at the efficiency ratio.
    EXPECT_EQ(b.rec(0).ratio.value, b.machine.profile.turboSse[0]);
    EXPECT_EQ(b.rec(1).ratio.value, b.machine.profile.efficiencyRatio);
    EXPECT_NEAR(b.ext.avgVoltage, sumVolts / 4, 1e-9);
    EXPECT_NEAR(b.ext.avgRatio, sumRatio / 4, 1e-9);
}

TEST(CPUUtilSampler, TemperatureFollowsTheLoadWithItsTimeConstant) {
    SimProfile p = samplerProfile("cvt", 2, 1);
    SamplerBench b(p);
    b.live->scriptClock(kTscHz);
    b.scriptBusy({1.0, 0.0});
    b.live->advanceClock(p.thermalTimeConstantSeconds);
    b.util->sampleCPUTemp(b.ext);

    // One time constant: 1/e of the way left to the loaded temperature.
    double hot = p.loadTemperature + (p.idleTemperature - p.loadTemperature) * std::exp(-1.0);
    int dts = int(std::lround(p.tjMax - hot));
    EXPECT_EQ(b.rec(0).dts.value, dts);
    EXPECT_EQ(b.rec(0).temperature.value, int(p.tjMax) - dts);
    EXPECT_EQ(b.rec(1).temperature.value, int(std::lround(p.idleTemperature)));
    EXPECT_DOUBLE_EQ(b.ext.avgTemperature, (b.rec(0).temperature.value + b.rec(1).temperature.value) / 2.0);
    EXPECT_DOUBLE_EQ(b.ext.avgDts, (b.rec(0).dts.value + b.rec(1).dts.value) / 2.0);
    // The package reads its hottest core.
    EXPECT_EQ(b.util->packageTemperature()->value, b.rec(0).temperature.value);
    EXPECT_EQ(b.util->packageDTS()->value, dts);
}

// A thermal time constant of 0: each core's temperature is its steady state under the load at
// once, and every other figure is what it is with a time constant, finite.
TEST(CPUUtilSampler, TimeConstantOfZeroFollowsTheLoadAtOnce) {
    struct Figures {
        std::vector<double> counted;
        int hot = 0, cool = 0;
    };
    auto figuresOf = [](double timeConstant) {
        SimProfile p = samplerProfile("cvt", 2, 1);
        p.thermalTimeConstantSeconds = timeConstant;
        SamplerBench b(p);
        b.passesOneSecondApart(kTscHz, {1.0, 0.25});
        Figures f;
        for (unsigned t = 0; t < 2; ++t) {
            const CPUSamples& r = b.rec(t);
            for (double v : {r.utilization.value, r.ipc, r.c0.rate, r.c1.rate, r.c6.rate, r.frequency.value,
                             double(r.ratio.value), r.voltage.value})
                f.counted.push_back(v);
        }
        for (const TimeSamples* t : {&b.ext.pkgEnergy, &b.ext.coreEnergy, &b.ext.pc2, &b.ext.pc6})
            f.counted.push_back(t->rate);
        f.hot = b.rec(0).temperature.value;
        f.cool = b.rec(1).temperature.value;
        return f;
    };
    const SimProfile p = samplerProfile("cvt", 2, 1);
    const Figures slow = figuresOf(p.thermalTimeConstantSeconds), quick = figuresOf(0);
    ASSERT_EQ(quick.counted.size(), slow.counted.size());
    for (size_t i = 0; i < quick.counted.size(); ++i) {
        EXPECT_TRUE(std::isfinite(quick.counted[i])) << i;
        EXPECT_DOUBLE_EQ(quick.counted[i], slow.counted[i]) << i;
    }
    EXPECT_GT(quick.counted[0], 0);  // the counters run
    EXPECT_EQ(quick.hot, int(std::lround(p.loadTemperature)));
    EXPECT_EQ(quick.cool,
              int(std::lround(p.idleTemperature + (p.loadTemperature - p.idleTemperature) * 0.25)));
    EXPECT_LT(slow.hot, quick.hot);  // one second is far from a time constant of 8
}

TEST(CPUUtilSampler, ThermalBitsWhenTheThresholdIsCrossed) {
    SimProfile p = samplerProfile("ndl", 2, 1);
    p.loadTemperature = p.tjMax + 10;  // beyond the critical temperature under full load
    SamplerBench b(p);
    b.live->scriptClock(kTscHz);
    b.scriptBusy({1.0, 0.0});
    b.live->advanceClock(20 * p.thermalTimeConstantSeconds);
    b.util->sampleCPUTemp(b.ext);

    const ThermalStatus& hot = b.rec(0).thermal;
    const ThermalStatus& cool = b.rec(1).thermal;
    const struct {
        const Tracked<uint32_t>& bit;
        uint32_t expected;
    } bits[] = {{hot.throttle, 1},
                {hot.prochot, 1},
                {hot.critical, 1},
                {hot.throttleLog, 1},
                // clang-format off
                {hot.prochotLog, 1},  {hot.criticalLog, 1}, {cool.throttle, 0},   {cool.prochot, 0},
                {cool.critical, 0},   {cool.throttleLog, 0}, {cool.prochotLog, 0}, {cool.criticalLog, 0}};
    // clang-format on
    for (const auto& b2 : bits) EXPECT_EQ(b2.bit.value, b2.expected);
    EXPECT_EQ(b.ext.thermal.throttle.value, 1u);
    EXPECT_EQ(b.ext.thermal.prochot.value, 1u);
    EXPECT_EQ(b.ext.thermal.critical.value, 1u);
    EXPECT_EQ(b.rec(0).temperature.value, int(p.tjMax));  // the readout stops at the activation temperature

    // Cooled down: the events are over, their log bits stay until cleared.
    b.scriptBusy({0.0, 0.0});
    b.live->advanceClock(20 * p.thermalTimeConstantSeconds);
    b.util->sampleCPUTemp(b.ext);
    EXPECT_EQ(hot.throttle.value, 0u);
    EXPECT_EQ(hot.critical.value, 0u);
    EXPECT_EQ(hot.throttleLog.value, 1u);
    EXPECT_EQ(hot.criticalLog.value, 1u);
    EXPECT_EQ(b.ext.thermal.throttle.value, 0u);
    b.cpu->clearCoreThermalStatus(0);
    b.util->sampleCPUTemp(b.ext);
    EXPECT_EQ(hot.throttleLog.value, 0u);
    EXPECT_EQ(hot.criticalLog.value, 0u);
}

// Each bit of a core's thermal status alone gives exactly its own value: status bits 0, 2, 4
// (throttle, PROCHOT, critical temperature) and their log bits 1, 3, 5.
TEST(CPUUtilSampler, EachThermalStatusBitAloneGivesItsOwnValue) {
    const struct {
        unsigned bit;
        Tracked<uint32_t> ThermalStatus::*field;
        bool now;  // a now-bit also reaches the package flags
    } bits[] = {
        {0, &ThermalStatus::throttle, true}, {1, &ThermalStatus::throttleLog, false},
        {2, &ThermalStatus::prochot, true},  {3, &ThermalStatus::prochotLog, false},
        {4, &ThermalStatus::critical, true}, {5, &ThermalStatus::criticalLog, false},
    };
    const Tracked<uint32_t> ThermalStatus::*all[] = {&ThermalStatus::throttle, &ThermalStatus::throttleLog,
                                                     &ThermalStatus::prochot,  &ThermalStatus::prochotLog,
                                                     &ThermalStatus::critical, &ThermalStatus::criticalLog};
    for (const auto& b : bits) {
        SCOPED_TRACE(testing::Message() << "bit " << b.bit);
        SamplerBench bench(samplerProfile("cvt", 2, 1), false);
        const uint64_t readout = 1ull << 31 | 40ull << 16;
        bench.server().pokeMsr(bench.os(0), 0x19C, readout | 1ull << b.bit);
        bench.server().pokeMsr(bench.os(1), 0x19C, readout);
        bench.util->sampleCPUTemp(bench.ext);
        for (auto field : all) {
            EXPECT_EQ((bench.rec(0).thermal.*field).value, field == b.field ? 1u : 0u);
            EXPECT_EQ((bench.rec(1).thermal.*field).value, 0u);
        }
        EXPECT_EQ(bench.ext.thermal.throttle.value, b.now && b.bit == 0 ? 1u : 0u);
        EXPECT_EQ(bench.ext.thermal.prochot.value, b.now && b.bit == 2 ? 1u : 0u);
        EXPECT_EQ(bench.ext.thermal.critical.value, b.now && b.bit == 4 ? 1u : 0u);
        EXPECT_EQ(bench.rec(0).dts.value, 40);
    }
}

// NDL and QRV count C1 and C6 per core and make C0 the rest; older generations take C0 from
// MPERF against the time-stamp counter. Every core here idles part of the time, so each
// state has a share of its own.
TEST(CPUUtilSampler, CoreResidenciesPerGeneration) {
    const Shape shapes[] = {{"ndl", 2, 2}, {"ndl", 4, 1}, {"qrv", 2, 2}, {"qrv", 4, 1}, {"cvt", 4, 1}};
    const std::vector<double> busy = {0.25, 0.75, 0.5, 0.0};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.profile << " " << s.cores << "x" << s.threads);
        SamplerBench b(samplerProfile(s.profile, s.cores, s.threads));
        b.passesOneSecondApart(kTscHz, busy);
        const bool perCore = std::string(s.profile) != "cvt";
        double sum[3] = {0, 0, 0};
        for (unsigned core = 0; core < s.cores; ++core) {
            SCOPED_TRACE(testing::Message() << "core " << core);
            // The core idles while all of its threads do (their busy times independent).
            double idle = 1;
            for (unsigned t = core * s.threads; t < (core + 1) * s.threads; ++t) idle *= 1 - busy[t];
            const double c6 = 100 * idle * SimCpuLive::kCoreC6Share;
            const double c1 = 100 * idle - c6;
            const CPUSamples& k = b.rec(core);
            EXPECT_NEAR(k.c6.rate, c6, 1e-6);
            if (perCore) {
                EXPECT_NEAR(k.c1.rate, c1, 1e-6);
                EXPECT_NEAR(k.c0.rate, 100 * (1 - idle), 1e-6);
            } else {
                EXPECT_NEAR(k.coreC0, 100 * busy[core], 1e-6);
                EXPECT_NEAR(k.coreC1, 100 - 100 * busy[core] - c6, 1e-6);
            }
            sum[0] += perCore ? 100 * (1 - idle) : 100 * busy[core];
            sum[1] += perCore ? c1 : 100 - 100 * busy[core] - c6;
            sum[2] += c6;
        }
        EXPECT_NEAR(b.ext.avgC0, sum[0] / s.cores, 1e-6);
        EXPECT_NEAR(b.ext.avgC1, sum[1] / s.cores, 1e-6);
        EXPECT_NEAR(b.ext.avgC6, sum[2] / s.cores, 1e-6);
    }
}

TEST(CPUUtilSampler, DivisorThatDidNotMoveKeepsThePreviousValue) {
    SamplerBench b(samplerProfile("cvt", 2, 2));
    b.passesOneSecondApart(kTscHz, kBusy);
    const double util1 = b.rec(1).utilization.value, freq1 = b.rec(1).frequency.value, c0 = b.rec(1).c0.rate;
    const double ipc0 = b.rec(0).ipc;
    // No time passes: no counter moves.
    b.samplePass();
    for (unsigned t = 0; t < 4; ++t) {
        EXPECT_TRUE(std::isfinite(b.rec(t).utilization.value));
        EXPECT_TRUE(std::isfinite(b.rec(t).frequency.value));
        EXPECT_TRUE(std::isfinite(b.rec(t).c0.rate));
        EXPECT_TRUE(std::isfinite(b.rec(t).c1.rate));
    }
    EXPECT_EQ(b.rec(1).utilization.value, util1);
    EXPECT_EQ(b.rec(1).frequency.value, freq1);
    EXPECT_EQ(b.rec(1).c0.rate, c0);
    // Unmoved fixed counters mean stopped counters: IPC 0 until they run again.
    EXPECT_EQ(b.rec(0).ipc, 0.0);
    b.live->advanceClock(1.0);
    b.samplePass();
    EXPECT_NEAR(b.rec(0).ipc, ipc0, 1e-6);
}

// An interval whose IPC is above 100, or whose frequency is above 1e10 Hz, keeps the figure of
// the interval before, in the package samplers and in the own pass alike.
TEST(CPUUtilSampler, ImplausibleFiguresKeepThePreviousValueInBothPasses) {
    struct Interval {
        uint64_t instructions, cycles, references;  // fixed counters 0, 1 and 2 over one second
    };
    const Interval plausible{1500000000, 1000000000, 1000000000};  // IPC 1.5 at the TSC rate
    const struct {
        const char* what;
        Interval interval;
    } rows[] = {{"IPC 300", {300000000000, 1000000000, 1000000000}},
                {"frequency 10 times the TSC rate", {15000000000, 10000000000, 1000000000}}};
    for (const auto& row : rows)
        for (bool ownPass : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.what << (ownPass ? ", own pass" : ", package samplers"));
            SamplerBench b(samplerProfile("cvt", 2, 1), false);
            b.live->scriptClock(kTscHz);
            b.util->setFreqMethod(CPUUtil::FREQ_FIXED);
            b.util->initialize(true);
            uint64_t counts[3] = {0, 0, 0};
            for (const Interval& i : {plausible, plausible, row.interval}) {
                counts[0] += i.instructions;
                counts[1] += i.cycles;
                counts[2] += i.references;
                for (unsigned t = 0; t < 2; ++t)
                    for (unsigned n = 0; n < 3; ++n) b.server().pokeMsr(b.os(t), 0x309 + n, counts[n]);
                if (ownPass)
                    b.util->sample();
                else
                    b.samplePass();
                b.live->advanceClock(1.0);
            }
            for (unsigned t = 0; t < 2; ++t) {
                SCOPED_TRACE(testing::Message() << "thread " << t);
                const double ipc = ownPass ? b.util->ipc(t) : b.rec(t).ipc;
                const double frequency = ownPass ? b.util->frequency(t) : b.rec(t).frequency.value;
                EXPECT_NEAR(ipc, 1.5, 1e-9);
                EXPECT_NEAR(frequency, kTscHz, 1e-6 * kTscHz);
            }
        }
}

TEST(CPUUtilSampler, ReprogrammingInThePassRetakesEveryThreadsBaseline) {
    SamplerBench b(samplerProfile("cvt", 4, 1));
    b.passesOneSecondApart(kTscHz, kBusy);

    // Something else takes thread 1's counters over: they stop while it runs, and the pass
    // re-programs (and zeroes) every thread's counters, once.
    ASSERT_EQ(b.server().writeMsr(b.os(1), 0x38F, 0), SimStatus::Ok);
    b.live->advanceClock(1.0);
    uint64_t mark = b.mark();
    b.util->sampleCoreIPC(b.ext);
    unsigned zeroed = 0;
    for (const auto& w : b.writesSince(mark)) zeroed += w.msr == 0x309 && w.value == 0;
    EXPECT_EQ(zeroed, 4u);
    EXPECT_EQ(b.rec(1).ipc, 0.0);
    EXPECT_EQ(b.rec(1).coreIpc, 0.0);
    // Left out of the sum, the divisor unchanged.
    EXPECT_NEAR(b.ext.avgIpc, SimCpuLive::kInstructionsPerCycle * 3 / 4, 1e-6);

    // The next pass measures from the re-programming, not across the zeroing.
    b.live->advanceClock(1.0);
    b.samplePass();
    for (unsigned t = 0; t < 4; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_NEAR(b.rec(t).ipc, SimCpuLive::kInstructionsPerCycle, 1e-6);
        EXPECT_NEAR(b.rec(t).utilization.value, kBusy[t] * 100, 1e-6);
    }
}

// Register accesses of one pass, from the access log: how many, and the most reads of one
// register of one processor.
struct PassAccesses {
    unsigned total = 0;
    unsigned writes = 0;
    unsigned mostReadsOfOne = 0;
};

PassAccesses accessesSince(SamplerBench& b, uint64_t mark) {
    PassAccesses a;
    std::map<std::pair<unsigned, uint64_t>, unsigned> reads;
    for (const auto& e : b.server().log().entries()) {
        if (e.sequence < mark) continue;
        ++a.total;
        if (e.write) {
            ++a.writes;
            continue;
        }
        a.mostReadsOfOne = std::max(a.mostReadsOfOne, ++reads[{e.cpu, e.address}]);
    }
    return a;
}

// All, half and no threads busy: an idle thread costs its pass no more than a busy one (one
// more read, of MPERF, where no sampler reads it anyway), nothing is re-programmed, and each
// register of a processor is read once per pass.
TEST(CPUUtilSampler, IdleThreadsReadEachRegisterOnceAndReprogramNothing) {
    const struct {
        Shape shape;
        CPUUtil::FrequencyMethod method;
        unsigned extraReadsPerIdleThread;
    } rows[] = {
        {{"cvt", 2, 2}, CPUUtil::FREQ_FIXED, 0},
        {{"cvt", 4, 1}, CPUUtil::FREQ_APERF_MPERF, 0},
        {{"ndl", 2, 2}, CPUUtil::FREQ_APERF_MPERF, 0},
        {{"ndl", 2, 2}, CPUUtil::FREQ_FIXED, 1},
    };
    const std::vector<double> patterns[] = {{1, 1, 1, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}};
    for (const auto& row : rows) {
        unsigned busyPass = 0;
        for (const auto& busy : patterns) {
            SCOPED_TRACE(testing::Message()
                         << row.shape.profile << " " << row.shape.cores << "x" << row.shape.threads
                         << " method " << row.method << " busy " << busy[0] << busy[1] << busy[2] << busy[3]);
            SamplerBench b(samplerProfile(row.shape.profile, row.shape.cores, row.shape.threads));
            b.live->scriptClock(kTscHz);
            b.scriptBusy(busy);
            b.util->setFreqMethod(row.method);
            b.util->initialize(true);
            for (int i = 0; i < 3; ++i) {
                b.samplePass();
                b.live->advanceClock(1.0);
            }
            const uint64_t mark = b.mark();
            b.samplePass();
            const PassAccesses a = accessesSince(b, mark);
            EXPECT_EQ(a.writes, 0u);
            EXPECT_EQ(a.mostReadsOfOne, 1u);
            unsigned idle = 0;
            for (unsigned t = 0; t < 4; ++t) {
                if (busy[t] > 0) continue;
                ++idle;
                EXPECT_EQ(b.rec(t).ipc, 0.0);
                EXPECT_EQ(b.rec(t).utilization.value, 0.0);
            }
            if (idle == 0)
                busyPass = a.total;
            else
                EXPECT_EQ(a.total, busyPass + idle * row.extraReadsPerIdleThread);
        }
    }
}

// A thread that goes idle has its counter controls read in the first pass that finds its
// counters still; from then on its unmoved MPERF says it was halted, and they are not read.
TEST(CPUUtilSampler, ThreadThatGoesIdleHasItsControlsReadOnce) {
    SamplerBench b(samplerProfile("cvt", 4, 1));
    b.live->scriptClock(kTscHz);
    b.scriptBusy(kBusy);
    b.util->initialize(true);
    b.samplePass();
    b.live->advanceClock(1.0);
    b.samplePass();
    b.scriptBusy({1.0, 0.0, 0.25, 0.75});
    for (unsigned pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        b.live->advanceClock(1.0);
        const uint64_t mark = b.mark();
        b.samplePass();
        unsigned controls = 0;
        for (const auto& e : b.server().log().entries())
            if (e.sequence >= mark) controls += e.address == 0x38F || e.address == 0x38D;
        EXPECT_EQ(controls, pass == 0 ? 2u : 0u);
        EXPECT_EQ(b.rec(1).ipc, 0.0);
        EXPECT_NEAR(b.rec(0).ipc, SimCpuLive::kInstructionsPerCycle, 1e-6);
    }
}

// The fixed counters are 48 bits wide: a busy thread's counters that wrap between two passes
// still give its utilisation and IPC.
TEST(CPUUtilSampler, FixedCountersThatWrapAt48Bits) {
    SamplerBench b(samplerProfile("cvt", 2, 1));
    b.live->scriptClock(kTscHz);
    b.scriptBusy({1.0, 0.5});
    b.util->setFreqMethod(CPUUtil::FREQ_FIXED);
    b.util->initialize(true);
    b.samplePass();
    b.live->advanceClock(1.0);
    b.samplePass();
    const uint64_t nearTop = (uint64_t{1} << 48) - 1000;
    for (unsigned t = 0; t < 2; ++t)
        for (unsigned n = 0; n < 3; ++n) b.server().pokeMsr(b.os(t), 0x309 + n, nearTop);
    b.samplePass();
    b.live->advanceClock(1.0);
    b.samplePass();
    for (unsigned t = 0; t < 2; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_LT(b.server().peekMsr(b.os(t), 0x309), nearTop);  // it did wrap
        EXPECT_NEAR(b.rec(t).utilization.value, (t == 0 ? 1.0 : 0.5) * 100, 1e-6);
        EXPECT_NEAR(b.rec(t).ipc, SimCpuLive::kInstructionsPerCycle, 1e-6);
    }
}

TEST(CPUUtilSampler, ShortRecordSetIsLeftAlone) {
    SamplerBench b(samplerProfile("cvt", 2, 2));
    CPUExtSamples small(2);
    b.util->sampleCPUFreq(small);
    b.util->sampleCStatesResidency(small);
    EXPECT_TRUE(b.util->hasError());
    EXPECT_EQ(small.samples[0]->frequency.value, 1e10);
    EXPECT_EQ(small.avgFrequency, 0.0);
}

TEST(CPUUtilSampler, OwnPassAndItsGetters) {
    SamplerBench b(samplerProfile("ndl", 2, 2));
    // Nothing to read before initialisation, and never past the package.
    b.util->sample();
    EXPECT_EQ(b.util->utilization(0), 0.0);
    EXPECT_EQ(b.util->temperature(0), 0);

    b.live->scriptClock(kTscHz);
    b.scriptBusy(kBusy);
    b.util->initialize(true);
    b.util->sample();
    b.live->advanceClock(1.0);
    b.util->sample();
    double sum = 0;
    for (unsigned t = 0; t < 4; ++t) {
        EXPECT_NEAR(b.util->utilization(t), kBusy[t] * 100, 1e-6);
        EXPECT_NEAR(b.util->ipc(t), SimCpuLive::kInstructionsPerCycle, 1e-6);
        sum += b.util->utilization(t);
    }
    EXPECT_NEAR(b.util->coreAvgUtilization(), sum / 4, 1e-9);
    for (unsigned core = 0; core < 2; ++core) {
        EXPECT_EQ(b.util->temperature(core), b.cpu->getMaxTemp() - b.util->dts(core));
        EXPECT_EQ(b.util->throttle(core), 0u);  // the own pass reads no status bits
    }
    EXPECT_EQ(b.util->coreAvgTemperature(), (b.util->temperature(0) + b.util->temperature(1)) / 2);
    const unsigned past[] = {4, 100, ~0u};
    for (unsigned i : past) {
        EXPECT_EQ(b.util->utilization(i), 0.0);
        EXPECT_EQ(b.util->frequency(i), 0.0);
        EXPECT_EQ(b.util->ipc(i), 0.0);
        EXPECT_EQ(b.util->temperature(i == 4 ? 2 : i), 0);
        EXPECT_EQ(b.util->dts(i), 0);
        EXPECT_EQ(b.util->crittemp(i), 0u);
    }
}

}  // namespace
