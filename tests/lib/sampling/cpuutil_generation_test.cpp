// Processor generation tests, code names, segment and wayness texts and the segment ID.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "chipset.h"
#include "cpuutil.h"
#include "sim_chipset_fixture.h"

namespace {

// One bit per predicate, so generationsOf can report several matches at once. Each table case
// expects exactly one bit or none.
enum Gen : unsigned {
    MRW = 1 << 0,
    OKD = 1 << 1,
    PLM = 1 << 2,
    CVT = 1 << 3,
    UMB = 1 << 4,
    FMT = 1 << 5,
    NDL = 1 << 6,
    NDL_D = 1 << 7,
    QRV = 1 << 8,
};

// Calls every predicate on `u` and ORs in the bits of those that hold; 0 means none matched.
unsigned generationsOf(const CPUUtil& u) {
    const std::pair<bool (CPUUtil::*)() const, unsigned> tests[] = {
        // clang-format off
        {&CPUUtil::isTNW_MRWServer, MRW}, {&CPUUtil::isOKD, OKD}, {&CPUUtil::isPLM, PLM},
        {&CPUUtil::isCVT, CVT},           {&CPUUtil::isUMB, UMB}, {&CPUUtil::isFMT, FMT},
        {&CPUUtil::isNDL, NDL},           {&CPUUtil::isNDL_D, NDL_D}, {&CPUUtil::isQRV, QRV},
        // clang-format on
    };
    unsigned held = 0;
    for (const auto& t : tests)
        if ((u.*t.first)()) held |= t.second;
    return held;
}

// A sampler on a simulated package whose capability registers the test sets.
class GenerationTest : public testing::Test {
protected:
    // The sampler is reset first because it holds the chipset and CPU, and the chipset holds the
    // CPU; the order keeps each object's users gone before it. Only CAPID0 and CAPID2 of the "cvt"
    // profile are replaced.
    void build(uint32_t capid0, uint32_t capid2) {
        util.reset();
        chipset.reset();
        cpu.reset();
        pkg.reset();
        SimProfile p = simProfileNamed("cvt");
        p.capid[0] = capid0;
        p.capid[2] = capid2;
        pkg.reset(new SimChipsetMachine(p));
        cpu = pkg->cpu();
        chipset = pkg->chipset(0, cpu.get(), cpu.get());
        util.reset(new CPUUtil(cpu.get(), nullptr, chipset.get(), pkg->msr(), pkg->topology()));
    }
    // 0x39 is segment code 7 with wayness bits 1, which is neither the dense nor the FPGA pattern.
    void SetUp() override { build(0x39, 0); }

    std::unique_ptr<SimChipsetMachine> pkg;
    std::unique_ptr<CPU> cpu;
    std::unique_ptr<Chipset> chipset;
    std::unique_ptr<CPUUtil> util;
};

TEST_F(GenerationTest, SignatureTable) {
    struct Case {
        uint32_t signature;
        unsigned held;
        const char* shortName;
        const char* longName;
    };
    const Case cases[] = {
        // clang-format off
        {0x50650, CVT, "CVT", "Corvath"},   {0x50654, CVT, "CVT", "Corvath"},
        {0x50655, UMB, "UMB", "Umbrine"},   {0x50659, UMB, "UMB", "Umbrine"},
        {0x5065A, FMT, "FMT", "Falmoth"},   {0x5065B, FMT, "FMT", "Falmoth"},
        {0x5065F, FMT, "FMT", "Falmoth"},   {0x506E4, CVT, "CVT", "Corvath"},
        {0x506E5, UMB, "UMB", "Umbrine"},   {0x506EA, 0, "", ""},
        {0x50684, CVT, "CVT", "Corvath"},   {0x50685, 0, "", ""},
        {0x306E4, MRW, "MRW", "Merrow"},    {0x206D7, MRW, "MRW", "Merrow"},
        {0x306F2, OKD, "OKD", "Oskarden"},  {0x306C3, OKD, "OKD", "Oskarden"},
        {0x406F1, PLM, "PLM", "Pellmont"},  {0x40661, PLM, "PLM", "Pellmont"},
        {0x606A6, NDL, "NDL", "Nordale"},   {0x606C1, NDL_D, "", ""},
        {0x806F8, QRV, "QRV", "Quorvel"},   {0x906E9, 0, "", ""},
        {0x1050654, 0, "", ""},  // another extended family
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.signature);
        // Only the signature changes between cases, so the predicates and name lookups must read
        // it on each call.
        cpu->signature = c.signature;
        EXPECT_EQ(generationsOf(*util), c.held);
        EXPECT_EQ(util->getCPUCodeNameShortStr(), c.shortName);
        EXPECT_EQ(util->getCPUCodeNameLongStr(), c.longName);
    }
}

TEST_F(GenerationTest, DenseAndFpgaPartsFromCapabilityRegisters) {
    struct Case {
        const char* name;
        uint32_t signature, capid0, capid2;
        bool dense, fpga;
    };
    const Case cases[] = {
        {"dense server", 0x50654, 0x38, 7u << 23, true, false},
        {"dense pattern with other CAPID2 bits", 0x50654, 0x38, 0xFu << 23 | 0x123, true, false},
        {"flag bit set", 0x50654, 0x3C, 7u << 23, false, false},
        {"two-socket wayness", 0x50654, 0x39, 7u << 23, false, false},
        {"CAPID2 field not all ones", 0x50654, 0x38, 6u << 23, false, false},
        {"FPGA segment", 0x50654, 0x18, 0, false, true},
        {"FPGA segment, two sockets", 0x50650, 0x19 | 0x4, 7u << 23, false, true},
        {"plain server", 0x50654, 0x39, 0, false, false},
        {"not CVT", 0x50655, 0x38, 7u << 23, false, false},
        {"not CVT either", 0x606A6, 0x18, 7u << 23, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.capid0, c.capid2);
        cpu->signature = c.signature;
        // Accesses to the simulated package after this mark show whether the capability registers
        // were read.
        uint64_t mark = pkg->mark();
        EXPECT_EQ(util->isCVT_D(), c.dense);
        EXPECT_EQ(util->isCVT_FPGA(), c.fpga);
        // The capability registers are read only for CVT parts.
        if (!util->isCVT()) {
            EXPECT_TRUE(pkg->accessesSince(mark).empty());
        }
    }
}

TEST_F(GenerationTest, SegmentAndWaynessTexts) {
    struct Case {
        uint32_t signature;
        uint32_t capid0;
        const char* segment;
        const char* wayness;
    };
    // CAPID0 bits 3 to 5 give the segment code and bits 0 to 2 the wayness; the text for each
    // depends on the generation. Code 4 is "HPC" for 0x606A6 but empty for 0x50654, and wayness 6
    // reads "4S" for 0x806F8.
    const Case cases[] = {
        {0x50654, 0 << 3 | 0, "HEDT", "1S"},
        {0x50654, 1 << 3 | 1, "Server-Fabric", "2S"},
        {0x50654, 2 << 3 | 2, "Workstation", "4S"},
        {0x50654, 3 << 3 | 3, "Server-FPGA", ""},
        {0x50654, 4 << 3 | 1, "", "2S"},
        {0x606A6, 4 << 3 | 1, "HPC", "2S"},
        {0x50657, 5 << 3, "", "1S"},
        {0x606A6, 5 << 3, "", "1S"},
        {0x50654, 6 << 3, "", "1S"},
        {0x606A6, 6 << 3, "Server-Pebblet", "1S"},
        {0x806F8, 6 << 3, "", "1S"},
        {0x806F8, 7 << 3 | 4 | 2, "Server", "4S"},
        {0x5065B, 7 << 3 | 1, "", ""},  // FMT
        {0x606C1, 7 << 3 | 1, "", ""},  // NDL_D
        {0x306F2, 7 << 3 | 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.signature << " capid0 " << c.capid0);
        cpu->signature = c.signature;
        EXPECT_EQ(util->getCPUSegmentStr(c.capid0), c.segment);
        EXPECT_EQ(util->getCPUWayness(c.capid0), c.wayness);
    }
}

TEST_F(GenerationTest, SegmentIdPacksCapid0) {
    // The ID is the segment code shifted left by 6, ORed with the wayness bits, and higher CAPID0
    // bits are dropped. For example, 0x3D is segment 7 with wayness 5, giving 7 << 6 | 5.
    // 0xFFFFFFC6 keeps only 0b000110, giving 0 << 6 | 6.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x3D, 7 << 6 | 4 | 1}, {0x39, 7 << 6 | 1}, {0x18, 3 << 6}, {0xFFFFFFC6, 0 << 6 | 4 | 2}};
    for (const auto& c : cases) {
        // The ID is read from the simulated CAPID0 register, so each case rebuilds the package
        // rather than passing the value in.
        build(c.first, 0);
        EXPECT_EQ(util->getCPUSegmentID(), c.second) << std::hex << c.first;
    }
}

}  // namespace
