// The processor generation table against the parts that read it: every row is answered
// alike by the processor sampler, the chipset and the simulated server, and every built-in
// simulated server is the generation it is named after.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cpu_generations.h"
#include "mem_generations.h"
#include "sim_mem_fixture.h"
#include "sim_sampler_fixture.h"

namespace {

std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", v);
    return text;
}

TEST(ProcessorGenerations, EachFamilyModelHasOneRowAndTheGenericRowIsLast) {
    std::set<uint32_t> seen;
    const ProcessorGeneration* last = processorGenerationsEnd() - 1;
    for (const ProcessorGeneration* g = processorGenerationsBegin(); g != last; ++g) {
        SCOPED_TRACE(hex(g->familyModel));
        EXPECT_NE(g->familyModel, 0u);
        EXPECT_EQ(g->familyModel & 0xF, 0u);  // a stepping here would never match
        EXPECT_TRUE(seen.insert(g->familyModel).second) << "a second row is never reached";
        for (unsigned stepping = 0; stepping < 16; ++stepping)
            EXPECT_EQ(&processorGenerationOf(g->familyModel | stepping), g);
    }
    EXPECT_EQ(last->familyModel, 0u);
    EXPECT_EQ(&processorGenerationOf(0x906EA), last);
    EXPECT_EQ(generationTestOf(0x906EA), GenerationTest::None);
}

// For every row, the processor sampler's counter programming, the simulated server's
// performance-counter controls and the chipset's capability reads agree.
TEST(ProcessorGenerations, SamplerChipsetAndSimulatedServerAgreeOnEveryRow) {
    for (const ProcessorGeneration* g = processorGenerationsBegin(); g != processorGenerationsEnd(); ++g) {
        const uint32_t signature = g->familyModel ? g->familyModel | 1 : 0x906EA;
        SCOPED_TRACE(hex(signature));
        SimProfile p = samplerProfile("cvt", 1, 2);
        p.signature = signature;

        // The sampler enables exactly the generation's fixed counters and the server takes
        // that; a counter beyond them does not exist, so enabling it faults.
        {
            SamplerBench b(p);
            b.util->initialize(true);
            const uint64_t enables = 0xFull | ((1ull << g->fixedCounters) - 1) << 32;
            for (unsigned t = 0; t < b.cpu->threadCount(); ++t) {
                EXPECT_EQ(b.server().peekMsr(b.os(t), 0x38F), enables);
                EXPECT_EQ(b.server().writeMsr(b.os(t), 0x38F, enables | 1ull << (32 + g->fixedCounters)),
                          SimStatus::Fault);
            }
        }

        // The chipset finds the window and every capability register where the server put them.
        for (unsigned n = 0; n < 10; ++n) p.capid[n] = 0xCA900000u | n;
        SimChipsetMachine pkg(p);
        auto cpu = pkg.cpu();
        auto chipset = pkg.chipset(0, cpu.get(), cpu.get());
        EXPECT_EQ(chipset->getMMCfgBaseAddr(), p.mmcfgBase[0]);
        const ChipsetLayout& layout = chipsetLayoutOf(signature);
        for (int n = 0; n < 10; ++n)
            EXPECT_EQ(chipset->getCAPID(n), layout.capidOffset(n) ? 0xCA900000u | unsigned(n) : 0u)
                << "CAPID" << n;
        for (const auto& e : pkg.server().log().entries())
            EXPECT_TRUE(e.ok) << "space " << int(e.space) << " address " << hex(uint32_t(e.address));
    }
}

// Each built-in server's signature names the generation the server is built as, and its
// memory has the shape of that generation's memory model, every DIMM found where the
// generation has register tables.
TEST(ProcessorGenerations, EveryBuiltinProfileIsTheGenerationItClaims) {
    const std::map<std::string, GenerationTest> claims = {
        // clang-format off
        {"default", GenerationTest::CVT}, {"cvt", GenerationTest::CVT},         {"cvt_d", GenerationTest::CVT},
        {"cvt_fpga", GenerationTest::CVT}, {"umb", GenerationTest::UMB},        {"fmt", GenerationTest::FMT},
        {"ndl", GenerationTest::NDL},     {"ndl_d", GenerationTest::NDL_D},     {"qrv", GenerationTest::QRV},
        {"two_package", GenerationTest::CVT}, {"large", GenerationTest::CVT},  {"unsupported", GenerationTest::OKD},
        // clang-format on
    };
    for (const std::string& name : simProfileNames()) {
        SCOPED_TRACE(name);
        auto claim = claims.find(name);
        if (claim == claims.end()) {
            ADD_FAILURE() << "a built-in server without a claimed generation";
            continue;
        }
        SimProfile p = simProfileNamed(name.c_str());
        EXPECT_EQ(generationTestOf(p.signature), claim->second);

        const MemGeneration& memory = memGenerationOf(p.signature);
        EXPECT_EQ(int(p.memControllers), memory.controllers);
        EXPECT_EQ(int(p.channelsPerController), memory.channels);
        EXPECT_EQ(int(p.slotsPerChannel), memory.slots);

        SimMemMachine m(p);
        const bool tables = processorGenerationOf(p.signature).memCounterTables();
        EXPECT_EQ(m.build().getDimmCount(), tables ? int(p.dimms.size()) : 0);
    }
}

}  // namespace
