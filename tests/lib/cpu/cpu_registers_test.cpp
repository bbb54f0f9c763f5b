/*
 * Tests the processor model of package 0 on the simulated server: each test pokes raw register
 * values in through the server's back door, calls the model's getters and setters, and reads the
 * server's access log to see which register was touched, on which logical processor, and with what
 * value. The log is cleared after set-up. Because accesses() empties the log on every call, a test
 * calls it before an operation to throw away earlier entries and again afterwards to see only that
 * operation. onlyWrite builds on accesses(). Fault injection makes chosen reads or writes fail, to
 * check that readers give 0 and that setters write nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/sim_ocmailbox.h"
#include "sim_cpu_fixture.h"

namespace {

// The processor model of package 0 of the process's simulated server, with raw register
// values put in place through the server's back door and every access in its log.
class CpuRegisters : public testing::Test {
protected:
    void SetUp() override {
        cpu = m.cpu();
        pkgOs = cpu->getPkgOsNum();
        lastCore = cpu->coreCount() - 1;
        lastCoreOs = cpu->coreOsNum(lastCore);
        // Clears anything the set-up calls left in the log, so a test's first accesses() holds
        // only that test's own accesses.
        m.server.log().clear();
    }
    // Both helpers default to OS processor 0, so a test that means the package's first thread or a
    // core's thread passes pkgOs or lastCoreOs explicitly.
    void poke(unsigned msr, uint64_t value, unsigned os = 0) { m.server.pokeMsr(os, msr, value); }
    uint64_t peek(unsigned msr, unsigned os = 0) { return m.server.peekMsr(os, msr); }
    // Each call returns only the entries logged since the previous call, because it clears the log
    // after copying it.
    std::vector<SimAccessEntry> accesses() {
        auto e = m.server.log().entries();
        m.server.log().clear();
        return e;
    }
    // The value of the only write in the log, which must name msr on processor os.
    uint64_t onlyWrite(unsigned msr, unsigned os) {
        // Reads in the log are ignored. With no write the result is 0, and with several writes it
        // is the value of the last one; the EXPECTs report both cases.
        uint64_t value = 0;
        int writes = 0;
        for (const auto& e : accesses())
            if (e.write) {
                ++writes;
                EXPECT_EQ(e.address, msr);
                EXPECT_EQ(e.cpu, os);
                value = e.value;
            }
        EXPECT_EQ(writes, 1);
        return value;
    }

    SimCpuMachine m;
    std::unique_ptr<CPU> cpu;
    unsigned pkgOs = 0, lastCore = 0, lastCoreOs = 0;
};

TEST_F(CpuRegisters, TurboBins) {
    // The three bin registers are 0x1AD, 0x1AE and 0x1AF, one per selector 0, 1 and 2. Each byte
    // has a different value, so the case table shows which byte a bin number picks.
    poke(0x1AD, 0x2122232425262728ull);
    poke(0x1AE, 0x1C18141008060402ull);
    poke(0x1AF, 0x3132333435363738ull);
    struct Case {
        int sel, n;
        double ratio;
        bool reads;
    } cases[] = {
        // clang-format off
        {0, 1, 0x28, true},  {0, 9, 0x28, true},  {0, 17, 0x28, true}, {0, 8, 0x21, true}, {1, 2, 0x04, true},
        {2, 24, 0x31, true}, {0, 0, 0, true},     {1, 25, 0, true},     {3, 1, 0, false},   {-1, 1, 0, false},
        // clang-format on
    };
    // Bins 1, 9 and 17 all give the lowest byte of 0x1AD (0x28), bin 8 its highest byte (0x21),
    // and bin 24 on selector 2 the highest byte of 0x1AF (0x31). Bins 0 and 25 still read the
    // register but give 0. Selectors 3 and -1 give 0 without any read.
    for (const auto& c : cases) {
        EXPECT_EQ(cpu->getTurboBin(c.sel, c.n), c.ratio) << c.sel << "/" << c.n;
        EXPECT_EQ(accesses().size(), c.reads ? 1u : 0u) << c.sel << "/" << c.n;
    }
    // The lowest byte of 0x1AD, 0x28 = 40, times 100 MHz gives 4.0 GHz.
    EXPECT_EQ(cpu->maxTurboFrequency(), 0x28 * 100e6);
}

TEST_F(CpuRegisters, TurboRatioLimitGroups) {
    poke(0x1AD, 0x2122232425262728ull);
    poke(0x1AE, 0x1C18141008060402ull);
    // Group i pairs byte i of 0x1AE (the core count) with byte i of 0x1AD (the ratio). For
    // example, group 3 gives 8 cores at ratio 0x25.
    for (int i = 0; i < 8; ++i) {
        unsigned cores = 0;
        double ratio = 0;
        cpu->getTurboRatioLimit(i, cores, ratio);
        EXPECT_EQ(cores, (0x1C18141008060402ull >> (8 * i)) & 0xFF) << i;
        EXPECT_EQ(ratio, double((0x2122232425262728ull >> (8 * i)) & 0xFF)) << i;
    }
    unsigned cores = 77;
    double ratio = 7.5;
    // Group 8 is past the eight bytes, so both outputs keep the sentinel values 77 and 7.5.
    cpu->getTurboRatioLimit(8, cores, ratio);
    EXPECT_EQ(cores, 77u);
    EXPECT_EQ(ratio, 7.5);
    // One of the two reads failing gives 0 for its half, not what the other read left.
    m.server.faults().failMsrRead(0x1AE);
    cpu->getTurboRatioLimit(0, cores, ratio);
    EXPECT_EQ(cores, 0u);
    EXPECT_EQ(ratio, 0x28);
}

TEST_F(CpuRegisters, TurboSwitchKeepsTheOtherBits) {
    poke(0x1A0, 1ull | 1ull << 16 | 1ull << 18);
    cpu->setTurbo(0, true, false);
    // Switching turbo off sets bit 38 and leaves bits 0, 16 and 18 as they were. The write goes to
    // the package's first thread, because thread 0 is on it.
    EXPECT_EQ(onlyWrite(0x1A0, pkgOs), 1ull | 1ull << 16 | 1ull << 18 | 1ull << 38);
    EXPECT_FALSE(cpu->isTurboEnabled(0, true));
    cpu->setTurbo(cpu->threadCount() - 1, false, true);
    // Switching turbo back on through the last thread clears bit 38 only. That write goes to the
    // last thread's OS number.
    EXPECT_EQ(onlyWrite(0x1A0, cpu->osThreadNum(cpu->threadCount() - 1)), 1ull | 1ull << 16 | 1ull << 18);
    // The write through the last thread is seen from core 0 and from the last core alike.
    EXPECT_TRUE(cpu->isTurboEnabled(0, true));
    EXPECT_TRUE(cpu->isTurboEnabled(lastCore, true));
}

TEST_F(CpuRegisters, PstateAndVoltages) {
    // The voltage field in the upper word is in units of 1/8192 V: 0x1C00 / 8192 = 0.875 V, and
    // 0x2000 gives 1.0 V. The ratio sits at bit 8.
    poke(0x198, 0x1C00ull << 32 | 0x3Aull << 8, lastCoreOs);
    EXPECT_EQ(cpu->corePstate(lastCore), 0x3Au);
    EXPECT_EQ(cpu->coreVoltage(lastCore), 0.875);
    poke(0x198, 0x2000ull << 32 | 0x17ull << 8, pkgOs);
    EXPECT_EQ(cpu->packagePstate(), 0x17);
    EXPECT_EQ(cpu->packageVID(), 1.0);
    poke(0x198, 0x3Aull << 8, pkgOs);
    // The core form keeps all of 0x3A, while the package form keeps 0x3A & 0x1F = 0x1A.
    EXPECT_EQ(cpu->packagePstate(), 0x1A);  // five bits in the package form
}

TEST_F(CpuRegisters, UncoreSetterKeepsTheMinimumField) {
    poke(0x620, 0x00000012FFFF8C18ull);
    cpu->setUncoreMaxRatioLimit(0x99);
    // Only 0x99 & 0x7F = 0x19 is stored in the low byte. The minimum field at bits 8–14 (0x8C &
    // 0x7F = 0x0C) and the upper word 0x12 are kept, and bits 15–31 of the low word come out zero.
    EXPECT_EQ(onlyWrite(0x620, pkgOs), 0x0000001200000C19ull);
    EXPECT_EQ(cpu->getUncoreMaxRatioLimit(), 0x19u);
    EXPECT_EQ(cpu->getUncoreMinRatioLimit(), 0x0Cu);
    EXPECT_EQ(cpu->getUncoreRatio(), 0x19u);  // the simulated uncore runs at its maximum
    poke(0x621, 0x1C00ull << 16);
    EXPECT_EQ(cpu->getUncoreVoltage(), 0.875);
}

TEST_F(CpuRegisters, PowerLimitFieldsAndWindows) {
    // PL1 125 W enabled, clamped, 2^10 x 1.0; PL2 150 W enabled, 2^10 x 1.75; unlocked.
    uint64_t pl1 = 1000 | 1u << 15 | 1u << 16 | 10u << 17;
    // Powers are in units of 1/8 W: 1000 / 8 = 125 W and 1200 / 8 = 150 W. The window is
    // 2^exponent from bits 17–21, times 1 + fraction/4 from bits 22–23.
    uint64_t pl2 = 1200 | 1u << 15 | 10u << 17 | 3u << 22;
    poke(0x610, pl2 << 32 | pl1);
    EXPECT_EQ(cpu->getPL1(), 125.0);
    EXPECT_EQ(cpu->getPL1Enabled(), 1u);
    EXPECT_EQ(cpu->getPL1Clamp(), 1u);
    EXPECT_EQ(cpu->getPL1Time(), 1.0);
    EXPECT_EQ(cpu->getPL2(), 150.0);
    EXPECT_EQ(cpu->getPL2Enabled(), 1u);
    EXPECT_EQ(cpu->getPL2Clamp(), 0u);
    // PL1's window is reported in seconds, with 2^10 units making 1.0, so one unit is 1/1024 s.
    // PL2's 1.75 s is reported as 1750 ms.
    EXPECT_EQ(cpu->getPL2Time(), 1750.0);  // milliseconds
    EXPECT_EQ(cpu->getRaplLock(), 0u);
    EXPECT_EQ(cpu->getRaplLimit(), pl2 << 32 | pl1);
    poke(0x61C, 0);
    EXPECT_EQ(cpu->dramTDP(), 0.0);
    EXPECT_EQ(cpu->dramMinPower(), 0.0);
    EXPECT_EQ(cpu->dramMaxPower(), 0.0);
    // With every field zero, the window is 2^0 × 1.0 = one unit, which is 1/1024 s.
    EXPECT_EQ(cpu->getDramTime(), 1.0 / 1024);
    poke(0x614, 0xFFFF8000ull | 840);
    // Only the low 15 bits count: 840 / 8 = 105 W. The set bits from 15 upward are ignored.
    EXPECT_EQ(cpu->packageTDP(), 105.0);
}

TEST_F(CpuRegisters, PowerLimitWritersReplaceOnlyTheirField) {
    // Each case starts 0x610 at its initial value and expects exactly one write. The cases show
    // that a setter replaces its own field and leaves every other bit of both words alone.
    const uint64_t base = 0x00DA8000ull << 32 | 0x00148000ull;  // both enabled, windows set, 0 W
    struct Case {
        const char* name;
        std::function<void(CPU&)> op;
        uint64_t initial, written;
    } cases[] = {
        // clang-format off
        {"PL1 125 W", [](CPU& c) { c.setPL1(125); }, base, base | 1000},
        {"PL1 beyond the field", [](CPU& c) { c.setPL1(0x8000 + 125); }, base, base | 1000},
        {"PL1 product masked", [](CPU& c) { c.setPL1(5000); }, base | 0x7FFF, base | (40000 & 0x7FFF)},
        {"PL2 150 W", [](CPU& c) { c.setPL2(150); }, base, base | 1200ull << 32},
        {"PL2 product masked", [](CPU& c) { c.setPL2(5000); }, base, base | uint64_t(40000 & 0x7FFF) << 32},
        {"PL1 window", [](CPU& c) { c.setPL1Time(0x00140000); }, 0xFFull << 32 | 0xFF0000FFull,
         0xFFull << 32 | 0xFF1400FFull},
        {"lock", [](CPU& c) { c.setRaplLock(0x80000000u); }, base, base | 1ull << 63},
        {"unlock", [](CPU& c) { c.setRaplLock(0); }, base | 1ull << 63, base},
        {"clamp off", [](CPU& c) { c.setPL1Clamp(0); }, base | 1u << 16, base},
        {"clamp on", [](CPU& c) { c.setPL1Clamp(1u << 16); }, base, base | 1u << 16},
        // clang-format on
    };
    // For example, setPL1(0x8000 + 125) gives (0x8000 + 125) × 8 masked to 15 bits, which is 1000,
    // the same as setPL1(125). setPL1(5000) over an all-ones field writes 40000 & 0x7FFF rather
    // than OR-ing into the field.
    for (const auto& c : cases) {
        poke(0x610, c.initial);
        // Drains the log so that onlyWrite sees only the setter's accesses.
        accesses();
        c.op(*cpu);
        EXPECT_EQ(onlyWrite(0x610, pkgOs), c.written) << c.name;
    }
}

TEST_F(CpuRegisters, PackageThermalStatus) {
    const uint64_t live = 1u << 0 | 1u << 2 | 1u << 4 | 1u << 10 | 1u << 12;
    const uint64_t logs = 1u << 1 | 1u << 3 | 1u << 5 | 1u << 11 | 1u << 13;
    // The readout 35 sits at bit 16. Bit 31 and the upper word 0xAB are there to show what the
    // clear keeps.
    poke(0x1B1, 0xABull << 32 | 1ull << 31 | 35ull << 16 | live | logs);
    // The package temperature is the maximum temperature minus the readout, and the raw readout is
    // stored in pkgDTS.
    EXPECT_EQ(cpu->packageTemperature(), cpu->getMaxTemp() - 35);
    EXPECT_EQ(cpu->pkgDTS, 35u);
    EXPECT_EQ(cpu->packageThermStatus(), uint32_t(1ull << 31 | 35ull << 16 | live | logs));
    using Getter = uint32_t (CPU::*)() const;
    const Getter liveGetters[] = {&CPU::getPkgThermThrottle, &CPU::getPkgThermProchot,
                                  &CPU::getPkgThermCriticalTemp, &CPU::getPkgThermPowerLimit,
                                  &CPU::getPkgThermPmax};
    const Getter logGetters[] = {&CPU::getPkgThermThrottleLog, &CPU::getPkgThermProchotLog,
                                 &CPU::getPkgThermCriticalTempLog, &CPU::getPkgThermPowerLimitLog,
                                 &CPU::getPkgThermPmaxLog};
    for (auto g : liveGetters) EXPECT_EQ((cpu.get()->*g)(), 1u);
    for (auto g : logGetters) EXPECT_EQ((cpu.get()->*g)(), 1u);

    accesses();
    cpu->clearPkgThermStatus();
    // Zeros over the low word; the simulated register clears only the log bits.
    EXPECT_EQ(onlyWrite(0x1B1, pkgOs), 0xABull << 32);
    for (auto g : logGetters) EXPECT_EQ((cpu.get()->*g)(), 1u);  // the stored word until refreshed
    // Refreshes the stored word. After this, the live bits are still set and the log bits are
    // clear.
    cpu->packageThermStatus();
    for (auto g : liveGetters) EXPECT_EQ((cpu.get()->*g)(), 1u);
    for (auto g : logGetters) EXPECT_EQ((cpu.get()->*g)(), 0u);
}

TEST_F(CpuRegisters, CoreThermalStatusAndMargins) {
    poke(0x19C, 1ull << 31 | 35ull << 16 | 0x3, lastCoreOs);
    // Unlike the package form, the core temperature is the raw readout, 35, not the maximum minus
    // it.
    EXPECT_EQ(cpu->coreTemperature(lastCore), 35u);
    EXPECT_EQ(cpu->coreThermalStatus(lastCore) & 0x3, 0x3u);
    accesses();
    cpu->clearCoreThermalStatus(lastCore);
    EXPECT_EQ(onlyWrite(0x19C, lastCoreOs), 0u);
    // After the write of 0, the simulated register keeps live bit 0 and has dropped log bit 1.
    EXPECT_EQ(cpu->coreThermalStatus(lastCore), uint32_t(1ull << 31 | 35ull << 16 | 0x1));
    poke(0x1A1, 0xFFFF1234ull);
    // Only the low 16 bits count: 0x1234.
    EXPECT_EQ(cpu->thermalMargin(), 0x1234u);
    poke(0x1A2, 0x05640A00ull);
    // From 0x05640A00 the target is bits 16–23 (0x64), the offset the byte above it (0x05) and the
    // control value bits 8–15 (0x0A).
    EXPECT_EQ(cpu->tccTargetTemp(), 0x64u);
    EXPECT_EQ(cpu->tccTargetOffset(), 0x05u);
    EXPECT_EQ(cpu->tccTargetTControl(), 0x0Au);
}

TEST_F(CpuRegisters, CounterAndResidencyRegisterNumbers) {
    struct Case {
        const char* name;
        std::function<uint64_t(CPU&)> op;
        unsigned msr;  // 0: no access at all
        bool core;     // on the last core's first thread, else the package's first thread
    } cases[] = {
        {"fixed 2", [](CPU& c) { return c.fixedCounter(0, 2); }, 0x30B, false},
        {"fixed 4", [](CPU& c) { return c.fixedCounter(0, 4); }, 0, false},
        {"fixed 0", [](CPU& c) { return c.fixedCtr0(0); }, 0x309, false},
        {"fixed 1", [](CPU& c) { return c.fixedCtr1(0); }, 0x30A, false},
        {"aperf", [](CPU& c) { return c.aperf(0); }, 0xE8, false},
        {"mperf", [](CPU& c) { return c.mperf(0); }, 0xE7, false},
        {"C1", [&](CPU& c) { return c.getCStatesResidency(lastCore, CPU::CORE_C1); }, 0x660, true},
        {"C3", [&](CPU& c) { return c.getCStatesResidency(lastCore, CPU::CORE_C3); }, 0x3FC, true},
        {"C6", [&](CPU& c) { return c.getCStatesResidency(lastCore, CPU::CORE_C6); }, 0x3FD, true},
        {"C7", [&](CPU& c) { return c.getCStatesResidency(lastCore, CPU::CORE_C7); }, 0x3FE, true},
        {"core PC2", [&](CPU& c) { return c.getCStatesResidency(lastCore, CPU::PKG_C2); }, 0, true},
        {"PC2", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C2); }, 0x60D, false},
        {"PC3", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C3); }, 0x3F8, false},
        {"PC6", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C6); }, 0x3F9, false},
        {"PC7", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C7); }, 0x3FA, false},
        {"PC8", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C8); }, 0x630, false},
        {"PC9", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C9); }, 0x631, false},
        {"PC10", [](CPU& c) { return c.getPCStatesResidency(CPU::PKG_C10); }, 0x632, false},
        {"package CC6", [](CPU& c) { return c.getPCStatesResidency(CPU::CORE_C6); }, 0, false},
        {"time stamp of a core", [&](CPU& c) { return c.timeStamp2(lastCore); }, 0x10, true},
    };
    // Each case expects exactly one read, of the listed register, on the listed processor.
    // Requests that make no sense, such as fixed counter 4, a package state asked of a core, or a
    // core state asked of the package, return 0 without touching the server.
    for (const auto& c : cases) {
        uint64_t value = c.op(*cpu);
        auto log = accesses();
        if (c.msr == 0) {
            EXPECT_TRUE(log.empty()) << c.name;
            EXPECT_EQ(value, 0u) << c.name;
            continue;
        }
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].address, c.msr) << c.name;
        EXPECT_EQ(log[0].cpu, c.core ? lastCoreOs : pkgOs) << c.name;
    }
}

TEST_F(CpuRegisters, IdentificationRegisters) {
    poke(0x17, 1ull << 52);
    // The platform ID field starts at bit 50, so bit 52 reads as 4.
    EXPECT_EQ(cpu->getPlatformID(), 4u);
    poke(0x8B, 0x0200006Eull << 32);
    EXPECT_EQ(cpu->getBiosUcodeID(), 0x0200006Eu);
    poke(0xCE, 1ull << 27);
    EXPECT_TRUE(cpu->isSamplePart());
    EXPECT_EQ(cpu->platformInfo(), 1ull << 27);
    poke(0xCE, 0);
    EXPECT_FALSE(cpu->isSamplePart());

    poke(0x4F, 0x1122334455667788ull);
    struct Case {
        uint64_t control;
        bool readsNumber;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    // The number in 0x4F is read only when bit 1 of the control 0x4E is set (controls 2 and 3).
    // That makes two accesses instead of one.
    for (const auto& c : cases) {
        poke(0x4E, c.control);
        accesses();
        EXPECT_EQ(cpu->getPPIN(), c.readsNumber ? 0x1122334455667788ull : 0u) << c.control;
        auto log = accesses();
        EXPECT_EQ(log.size(), c.readsNumber ? 2u : 1u) << c.control;
        EXPECT_EQ(cpu->getPPINCtl(), c.control);
    }
}

TEST_F(CpuRegisters, ConfigurableTdpLevels) {
    // In each level, the TDP is bits 0–14 and the ratio bits 16–23, the maximum starts at bit 32
    // and the minimum at bit 47, all powers in 1/8 W. For example, 560 / 8 = 70 W and 1000 / 8 =
    // 125 W.
    poke(0x64A, 560ull << 47 | 1000ull << 32 | 20ull << 16 | 840);
    poke(0x649, 400ull << 47 | 800ull << 32 | 18ull << 16 | 640);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgMin(CPU::CFG_TDP_LEVEL2), 70.0);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgMax(CPU::CFG_TDP_LEVEL2), 125.0);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgRatio(CPU::CFG_TDP_LEVEL2), 20.0);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgTDP(CPU::CFG_TDP_LEVEL2), 105.0);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgTDP(CPU::CFG_TDP_LEVEL1), 80.0);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgRatio(CPU::CFG_TDP_LEVEL1), 18.0);
    accesses();
    // Levels 0 and 3 give 0 without reading anything.
    EXPECT_EQ(cpu->getCfgTDPLvlPkgRatio(CPU::CfgTDPLevels(0)), 0.0);
    EXPECT_EQ(cpu->getCfgTDPLvlPkgMin(CPU::CfgTDPLevels(3)), 0.0);
    EXPECT_TRUE(accesses().empty());
    poke(0x64B, 0x80000002ull);
    // The level is in the low bits and the lock in bit 31 of 0x64B.
    EXPECT_EQ(cpu->getConfigTDPCtrlLevel(), 2u);
    EXPECT_TRUE(cpu->getConfigTDPCtrlLock());
}

// A read-modify-write whose read fails writes nothing: zeros must not land on live settings.
// Every setter says whether it wrote, whether its read or its write failed.
TEST_F(CpuRegisters, SettersSayWhetherTheyWrote) {
    struct Case {
        const char* name;
        unsigned msr;
        std::function<bool(CPU&)> op;
    } cases[] = {
        {"turbo off", 0x1A0, [](CPU& c) { return c.setTurbo(0, true, false); }},
        {"turbo on", 0x1A0, [](CPU& c) { return c.setTurbo(0, false, true); }},
        {"uncore", 0x620, [](CPU& c) { return c.setUncoreMaxRatioLimit(20); }},
        {"PL1", 0x610, [](CPU& c) { return c.setPL1(100); }},
        {"PL2", 0x610, [](CPU& c) { return c.setPL2(100); }},
        {"PL1 window", 0x610, [](CPU& c) { return c.setPL1Time(0x140000); }},
        {"clamp", 0x610, [](CPU& c) { return c.setPL1Clamp(0); }},
        {"lock", 0x610, [](CPU& c) { return c.setRaplLock(0); }},
        {"package log", 0x1B1, [](CPU& c) { return c.clearPkgThermStatus(); }},
        {"core log", 0x19C, [](CPU& c) { return c.clearCoreThermalStatus(0); }},
    };
    // Each setter runs three times: with no faults it must return true; with its read failing it
    // must return false and write nothing; with its write failing it must return false. In both
    // failing runs the register stays at its earlier value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the write fault left over from the previous case, so the first call succeeds.
        m.server.faults().clear();
        EXPECT_TRUE(c.op(*cpu));
        m.server.faults().failMsrRead(c.msr);
        uint64_t before = peek(c.msr, pkgOs);
        accesses();
        EXPECT_FALSE(c.op(*cpu));
        for (const auto& e : accesses()) EXPECT_FALSE(e.write);
        EXPECT_EQ(peek(c.msr, pkgOs), before);
        m.server.faults().clear();
        m.server.faults().failMsrWrite(c.msr);
        EXPECT_FALSE(c.op(*cpu));
        EXPECT_EQ(peek(c.msr, pkgOs), before);
    }
}

// Readers after a failed read give 0, never what the buffer held before.
TEST_F(CpuRegisters, FailedReadsReadAsZero) {
    // maxNonTurboRatio depends on 0xCE, so it gives 0 too.
    for (unsigned msr : {0x10u, 0xE8u, 0x4Eu, 0x4Fu, 0xCEu, 0x1B1u}) m.server.faults().failMsrRead(msr);
    poke(0x4E, 2);
    EXPECT_EQ(cpu->timeStamp(0), 0u);
    EXPECT_EQ(cpu->aperf(0), 0u);
    EXPECT_EQ(cpu->readMsr(0, 0xE8), 0u);
    EXPECT_EQ(cpu->platformInfo(), 0u);
    EXPECT_EQ(cpu->maxNonTurboRatio(), 0u);
    accesses();
    EXPECT_EQ(cpu->getPPIN(), 0u);
    EXPECT_EQ(accesses().size(), 1u);  // the number is not read without its control
    // With the readout failing as 0, the temperature is the maximum minus 0.
    EXPECT_EQ(cpu->packageTemperature(), cpu->getMaxTemp());
    EXPECT_EQ(cpu->packageThermStatus(), 0u);
}

TEST_F(CpuRegisters, RawMailboxAccessors) {
    SimOcMailbox::setBusyReads(m.server, 0, 0);
    // The command lands in the upper word and the data in the lower word, written on the package's
    // first thread.
    cpu->writeOverClockMailbox(0x12345678, 0x80000014u);
    EXPECT_EQ(onlyWrite(0x150, pkgOs), 0x8000001412345678ull);
    cpu->writeOverClockMailboxPerCore(lastCore, 0, 0x80000014u);
    EXPECT_EQ(onlyWrite(0x150, lastCoreOs), 0x8000001400000000ull);
    poke(0x150, 0x0000000300000042ull);
    unsigned status = 9, busy = 9, data = 9, high = 9;
    // The data comes from the low word and is also the return value, while the status and the high
    // field both come from the upper word's 3.
    EXPECT_EQ(cpu->readOverClockMailbox(status, busy, data, high), 0x42u);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(high, 3u);
    EXPECT_EQ(data, 0x42u);
}

TEST_F(CpuRegisters, EnergyCountersAreTheLowWord) {
    poke(0x611, 0xFFFFFFFF00001234ull);
    poke(0x619, 0x0000000180000000ull);
    // The upper 0xFFFFFFFF and bit 32 are dropped. Bit 31 reads as 0x80000000 with no sign
    // extension.
    EXPECT_EQ(cpu->packageEnergy(), double(0x1234));
    EXPECT_EQ(cpu->dramEnergy(), double(0x80000000u));
    accesses();
    cpu->enableEnergyReporting();
    EXPECT_EQ(onlyWrite(0x60F, pkgOs), 1u);
}

}  // namespace
