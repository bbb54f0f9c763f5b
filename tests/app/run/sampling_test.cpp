// Sampling by filter-mask group: a group whose bit is clear reads no register and leaves its
// values as an earlier sample left them.
#include <gtest/gtest.h>

#include "capture.h"
#include "cpusamples.h"
#include "memsamples.h"
#include "zorcli_sim_fixture.h"

namespace {

// Written into each group's fields before a sample; a field that still holds it afterwards shows
// that its group did not write.
constexpr int kSentinel = -77;

class Sampling : public testing::Test {
protected:
    // init's output is captured and dropped, and its result is kept in ok so that each test
    // asserts it instead of the constructor failing.
    Sampling() : fe("two_package") {
        testing::internal::CaptureStdout();
        ok = fe.cli.init();
        capturedStdout();
    }
    // quit runs here, so it also runs when an assertion ends a test early.
    ~Sampling() override { fe.cli.quit(); }

    // Marks every value a group writes, so a changed one shows that the group ran.
    void mark(unsigned pkg) {
        CPUExtSamples& c = *fe.cli.cpuSamples[pkg];
        c.vid.value = kSentinel;
        c.temperature.value = kSentinel;
        c.avgFrequency = kSentinel;
        c.avgC6 = kSentinel;
        MEMExtSamples& m = *fe.cli.memSamples[pkg];
        m.dramPower.curTime = 0;
        // The check reads dimmTemp[0], so the vector must be non-empty after init.
        m.dimmTemp.assign(m.dimmTemp.size(), 999);
        m.readBw = kSentinel;
    }

    SimFrontEnd fe;
    bool ok = false;
};

TEST_F(Sampling, GroupsFollowTheFilterMask) {
    ASSERT_TRUE(ok);
    // Bits 0x40, 0x80 and 0x100 select no group. Single bits select one group each: 0x1 frequency,
    // 0x2 power, 0x4 temperature, 0x8 C-states, 0x10 memory power and temperature, 0x20 bandwidth.
    // 0x1f selects all groups but bandwidth.
    const struct {
        uint32_t mask;
        bool power, temp, freq, cstates, memPowerTemp, bandwidth;
    } cases[] = {
        // clang-format off
        {0x0, false, false, false, false, false, false},   {0x40, false, false, false, false, false, false},
        {0x80, false, false, false, false, false, false},  {0x100, false, false, false, false, false, false},
        {0x2, true, false, false, false, false, false},    {0x4, false, true, false, false, false, false},
        {0x1, false, false, true, false, false, false},    {0x8, false, false, false, true, false, false},
        {0x10, false, false, false, false, true, false},   {0x20, false, false, false, false, false, true},
        {0x1f, true, true, true, true, true, false},       {0x3f, true, true, true, true, true, true},
        // clang-format on
    };
    for (const auto& c : cases) {
        fe.cli.filterMask = c.mask;
        // Package 1 is marked again each round, so a value written in an earlier round cannot pass
        // as this round's.
        mark(1);
        // The log is cleared so that it holds only this round's register reads.
        fe.server().log().clear();
        {
            // The package lock is held across both samples and released before the checks.
            auto hold = fe.cli.lockPackage(1);
            fe.cli.sampleCPU(1);
            fe.cli.sampleMEM(1);
        }
        const CPUExtSamples& cpu = *fe.cli.cpuSamples[1];
        const MEMExtSamples& mem = *fe.cli.memSamples[1];
        bool any = c.power || c.temp || c.freq || c.cstates || c.memPowerTemp || c.bandwidth;
        EXPECT_EQ(!fe.server().log().entries().empty(), any) << std::hex << c.mask;
        EXPECT_EQ(cpu.vid.value != kSentinel, c.power) << std::hex << c.mask;
        EXPECT_EQ(cpu.temperature.value != kSentinel, c.temp) << std::hex << c.mask;
        EXPECT_EQ(cpu.avgFrequency != kSentinel, c.freq) << std::hex << c.mask;
        EXPECT_EQ(cpu.avgC6 != kSentinel, c.cstates) << std::hex << c.mask;
        EXPECT_EQ(mem.dramPower.curTime != 0, c.memPowerTemp) << std::hex << c.mask;
        EXPECT_EQ(mem.dimmTemp[0] != 999u, c.memPowerTemp) << std::hex << c.mask;
        EXPECT_EQ(mem.readBw != kSentinel, c.bandwidth) << std::hex << c.mask;
        // The other package's record is never touched.
        EXPECT_NE(fe.cli.cpuSamples[0]->vid.value, kSentinel);
    }
}

}  // namespace
