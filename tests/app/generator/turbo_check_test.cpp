// The turbo check without hardware: which kernel runs on which logical-thread ordinal at
// each step, the row values from fixed samples, and the table's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpusamples.h"
#include "turbo_check.h"

namespace {

// One word per step, one character per ordinal below the step's k: '0' the slot-0
// kernel, '1' the slot-1 kernel, 'L' the light kernel, '.' nothing launched.
std::string plan(const TurboKernels& k, unsigned threads, bool smt, bool allcore, bool packageNDL) {
    std::string out;
    // Each step covers step.threads ordinals and step.cores cores; an ordinal with no launch stays
    // '.'.
    for (const TurboStep& step : turboSteps(k, threads, smt, allcore, packageNDL)) {
        std::string word(step.threads, '.');
        for (const TurboLaunch& l : step.launches) {
            // The placement rule is checked on every launch: with SMT, ordinal 5 is core 2 at slot
            // 1; without SMT, the core is the ordinal and the slot is 0.
            EXPECT_EQ(l.core, smt ? l.ordinal / 2 : l.ordinal);
            EXPECT_EQ(l.slot, smt ? l.ordinal % 2 : 0u);
            // The light kernel is tested first, so it wins over t1. Any other kernel prints '0'.
            word[l.ordinal] = l.kernel == k.light ? 'L' : l.kernel == k.t1 ? '1' : '0';
        }
        // For example, "0./1" means ordinal 0 runs t0 and ordinal 1 is idle, on one core.
        out += (out.empty() ? "" : " ") + word + "/" + std::to_string(step.cores);
    }
    return out;
}

// Types 1 to 3 of both families have a t0 whose name contains "_t0_turbo". Only the non-ndl family
// has t1. Only ndl types 2 and 3 have a light kernel.
TEST(TurboCheck, KernelsOfEachFamilyAndType) {
    for (bool ndl : {true, false})
        for (int type = 1; type <= 3; ++type) {
            const TurboKernels k = turboKernels(ndl, type);
            ASSERT_NE(k.t0, nullptr) << ndl << type;
            EXPECT_NE(std::strstr(k.t0->name, "_t0_turbo"), nullptr);
            EXPECT_EQ(k.t1 != nullptr, !ndl) << type;
            EXPECT_EQ(k.light != nullptr, ndl && type > 1) << type;
        }
    EXPECT_STREQ(turboKernels(true, 2).light->name, "ndl_avx256_smt_pvp_light_turbo");
    // In the step plan, light runs on cores whose index is above lightAbove: type 2 has light from
    // core 4, and type 3 from core 2.
    EXPECT_EQ(turboKernels(true, 2).lightAbove, 3u);
    EXPECT_STREQ(turboKernels(true, 3).light->name, "ndl_avx512_smt_pvp_light_turbo");
    EXPECT_EQ(turboKernels(true, 3).lightAbove, 1u);
    EXPECT_STREQ(turboKernels(false, 3).t1->name, "cvt_avx512_smt_pvp_t1_turbo");
    // Types outside 1 to 3 give no t0.
    for (int type : {0, 4, -1}) EXPECT_EQ(turboKernels(false, type).t0, nullptr);
    EXPECT_EQ(turboTypeText(1), "KQ/SSE");
    EXPECT_EQ(turboTypeText(2), "AVX2");
    EXPECT_EQ(turboTypeText(3), "AVX-512");
    EXPECT_EQ(turboTypeText(0), "");
}

// Without allcore, step k runs k cores, one step per core. With allcore there is a single step
// over all cores. Type 0 has no kernels, so its steps exist but launch nothing. One processor with
// SMT gives no whole core and so no step.
TEST(TurboCheck, StepPlan) {
    const struct {
        const char* name;
        bool ndlFamily;
        int type;
        bool smt;
        unsigned threads;
        bool allcore;
        bool packageNDL;
        const char* plan;
    } cases[] = {
        // clang-format off
        {"ndl type 2, eight cores: light from core 4", true, 2, true, 16, false, true,
         "0./1 0.0./2 0.0.0./3 0.0.0.0./4 0.0.0.0.L./5 0.0.0.0.L.L./6 0.0.0.0.L.L.L./7 0.0.0.0.L.L.L.L./8"},
        {"ndl_d package: no light kernel", true, 2, true, 16, false, false,
         "0./1 0.0./2 0.0.0./3 0.0.0.0./4 0.0.0.0.0./5 0.0.0.0.0.0./6 0.0.0.0.0.0.0./7 0.0.0.0.0.0.0.0./8"},
        {"ndl type 3: light from core 2", true, 3, true, 8, false, true, "0./1 0.0./2 0.0.L./3 0.0.L.L./4"},
        {"ndl type 1 has no light kernel", true, 1, true, 8, false, true, "0./1 0.0./2 0.0.0./3 0.0.0.0./4"},
        {"ndl, smt off: no light kernel", true, 3, false, 4, false, true, "0/1 00/2 000/3 0000/4"},
        {"cvt, smt on: both slots", false, 1, true, 8, false, false, "01/1 0101/2 010101/3 01010101/4"},
        {"cvt, smt off: slot 0 only", false, 2, false, 3, false, false, "0/1 00/2 000/3"},
        {"allcore: one step of everything", false, 3, true, 8, true, false, "01010101/4"},
        {"ndl allcore keeps the light kernel", true, 2, true, 12, true, true, "0.0.0.0.L.L./6"},
        {"allcore, smt off", false, 1, false, 4, true, false, "0000/4"},
        {"one processor, smt on: no step", false, 1, true, 1, false, false, ""},
        {"no kernels: empty steps", false, 0, true, 4, false, false, "../1 ..../2"},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan(turboKernels(c.ndlFamily, c.type), c.threads, c.smt, c.allcore, c.packageNDL), c.plan)
            << c.name;
}

// Frequencies are averaged over at most processors 0 and 1, converted to GHz and rounded to one
// decimal; the readings of 9 GHz must never count. ndl with SMT launches only slot 0, so only
// processor 0 counts (2.349 gives 2.3). The k of 0 case gives 0.
TEST(TurboCheck, MeasuredFrequencyReadsTheFirstTwoProcessors) {
    CPUExtSamples samples(8);
    const double hz[8] = {2.349e9, 2.45e9, 9e9, 9e9, 9e9, 9e9, 9e9, 9e9};
    for (unsigned i = 0; i < 8; ++i) samples.samples[i]->frequency.value = hz[i];
    const TurboKernels cvt = turboKernels(false, 1);
    const TurboKernels ndl = turboKernels(true, 1);
    const struct {
        const TurboKernels* kernels;
        unsigned k;
        bool smt;
        double ghz;
    } cases[] = {
        {&cvt, 2, true, 2.4},   // (2.349 + 2.45) / 2 = 2.3995
        {&cvt, 8, true, 2.4},   // the same two readings, four times
        {&ndl, 8, true, 2.3},   // slot 0 of core 0 only
        {&cvt, 1, false, 2.3},  // core 0
        {&cvt, 4, false, 2.4},  // cores 0 and 1, never 2 or 3
        {&ndl, 4, false, 2.3},  // no slot-1 kernel: core 0 only
        {&cvt, 0, true, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(turboMeasuredGHz(*c.kernels, c.k, c.smt, samples), c.ghz) << c.k << c.smt;
    // Half up, where printf would round the tie to even.
    samples.samples[0]->frequency.value = 2.25e9;
    // 2.25 is an exact tie and rounds up to 2.3, where "%.1f" would give 2.2.
    EXPECT_DOUBLE_EQ(turboMeasuredGHz(ndl, 2, true, samples), 2.3);
    // Default kernels have no t0 and measure 0.
    EXPECT_DOUBLE_EQ(turboMeasuredGHz(TurboKernels(), 2, true, samples), 0.0);
}

TEST(TurboCheck, ExpectedFrequencyAndVoltage) {
    // The bool picks the first ratio (37) or the second (24). The result is ratio times bus clock
    // in GHz: 37*100e6 is 3.7e9 Hz, which gives 3.7.
    EXPECT_DOUBLE_EQ(turboExpectedGHz(true, 37, 24, 100e6), 3.7);
    EXPECT_DOUBLE_EQ(turboExpectedGHz(false, 37, 24, 100e6), 2.4);
    EXPECT_DOUBLE_EQ(turboExpectedGHz(true, 30, 20, 133.33e6), 30 * 133.33 / 1000);
    CPUExtSamples samples(8);
    const double volts[8] = {0.8, 0.9, 1.0, 1.1, 5, 5, 5, 5};
    for (unsigned i = 0; i < 8; ++i) samples.samples[i]->voltage.value = volts[i];
    // The mean covers the first n samples: (0.8+0.9)/2 = 0.85, four samples give 0.95, and n = 0
    // gives 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(turboMeanVoltage(samples, 2), 0.85);
    EXPECT_DOUBLE_EQ(turboMeanVoltage(samples, 4), 0.95);
    EXPECT_DOUBLE_EQ(turboMeanVoltage(samples, 0), 0.0);
}

TEST(TurboCheck, TableLayout) {
    // Without the UVolt column the header keeps the trailing space after "Volt".
    EXPECT_EQ(turboHeader(false), "Instr   CPU #Cores CFreq(act) CFreq(exp) UFreq Power TDP  Temp Volt \n");
    EXPECT_EQ(turboHeader(true),
              "Instr   CPU #Cores CFreq(act) CFreq(exp) UFreq Power TDP  Temp Volt  UVolt\n");
    TurboRow row;
    row.instr = "AVX2";
    row.pkg = 1;
    row.cores = 3;
    row.actualGHz = 2.4;
    row.expectedGHz = 3.7;
    row.uncoreGHz = 2.04;
    row.power = 145.26;
    row.tdp = 150.4;
    row.temperature = 67;
    row.volt = 0.81234;
    // Values are rounded per column: uncore 2.04 prints 2.0, power 145.26 prints 145.3, TDP 150.4
    // prints 150, and voltage keeps three decimals.
    EXPECT_EQ(turboRow(row), "AVX2    1   3      2.4        3.7        2.0   145.3 150  67   0.812\n");
    // A field wider than its column is kept whole.
    row.instr = "AVX-512";
    row.cores = 28;
    row.power = 1234.56;
    row.showUVolt = true;
    row.uvolt = 0.9;
    // The wider fields push later columns right, and showUVolt appends uvolt with three decimals.
    EXPECT_EQ(turboRow(row), "AVX-512 1   28     2.4        3.7        2.0   1234.6 150  67   0.812 0.900\n");
}

}  // namespace
