/*
 * Tests that the simulated register server answers what the processor model and its overclock
 * mailbox read and write. The first test runs every built-in profile, builds a machine from it and
 * calls the CPU readers and writers on each package, comparing profile values. It then checks the
 * server's log and state for failed or undefined accesses. A fixture on a 1-package, 4-core,
 * 2-thread server drives registers by number: write masks, read-only and locked registers, and the
 * mailbox word at 0x150. The last test drives OCMailbox against fault words that refuse voltages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ocmailbox.h"
#include "sim/sim_cpu_regs.h"
#include "sim/sim_ocmailbox.h"
#include "sim_cpu_fixture.h"

namespace {

// Every built-in server answers every register the processor model reads, on every package.
TEST(SimCpuRegs, EveryProfileAnswersTheProcessorModel) {
    for (const std::string& name : simProfileNames()) {
        SCOPED_TRACE(name);
        SimProfile p = simProfileNamed(name.c_str());
        SimProfileOverride use(p);
        SimCpuMachine m(p, true);
        for (unsigned pkg = 0; pkg < m.topology.packageCount(); ++pkg) {
            auto cpu = m.cpu(pkg);
            // The highest core and thread indexes are used, so per-core and per-thread reads reach
            // the last register slot of the package.
            unsigned lastCore = cpu->coreCount() - 1, lastThread = cpu->threadCount() - 1;
            EXPECT_EQ(cpu->getMaxTemp(), int(p.tjMax));
            EXPECT_EQ(cpu->nonTurboRatio, p.baseRatio);
            EXPECT_EQ(cpu->packageTDP(), p.tdpWatts);
            EXPECT_EQ(cpu->getPL1(), p.pl1Watts);
            EXPECT_EQ(cpu->getUncoreMaxRatioLimit(), p.uncoreMaxRatio);
            EXPECT_EQ(cpu->getUncoreRatio(), p.uncoreMaxRatio);
            EXPECT_EQ(cpu->isTurboEnabled(0, true), p.turboAvailable);
            EXPECT_EQ(cpu->packageTemperature(), int(p.idleTemperature));
            EXPECT_EQ(cpu->getBusNo(1), p.busNumbers[pkg][1]);  // byte 1 in either layout
            // Results here are not compared: each call only makes the server answer a register,
            // and any failed answer shows in the log check after the package loop.
            cpu->maxTurboFrequency();
            cpu->getTurboBin(2, 1);
            cpu->packagePstate();
            cpu->packageVID();
            cpu->corePstate(lastCore);
            cpu->coreVoltage(lastCore);
            cpu->getUncoreVoltage();
            cpu->getUncoreMinRatioLimit();
            cpu->packageEnergy();
            cpu->dramEnergy();
            if (cpu->hasCoreEnergy()) cpu->coreEnergy();
            if (cpu->hasUncoreEnergy()) cpu->uncoreEnergy();
            cpu->dramTDP();
            cpu->getDramTime();
            cpu->getPL2Time();
            cpu->coreTemperature(lastCore);
            cpu->coreThermalStatus(lastCore);
            cpu->thermalMargin();
            cpu->tccTargetOffset();
            cpu->timeStamp(lastThread);
            cpu->aperf(lastThread);
            cpu->mperf(lastThread);
            cpu->fixedCounter(lastThread, 3);
            cpu->energyPolicy(lastThread);
            for (int s = CPU::CORE_C1; s <= CPU::CORE_C7; ++s)
                cpu->getCStatesResidency(lastCore, CPU::CStates(s));
            for (int s = CPU::PKG_C2; s <= CPU::PKG_C10; ++s) cpu->getPCStatesResidency(CPU::CStates(s));
            cpu->getPlatformID();
            cpu->getBiosUcodeID();
            // Only nonzero is required of the PPIN and the level-2 TDP, since the profile fields
            // they would match are not named here.
            EXPECT_NE(cpu->getPPIN(), 0u);
            cpu->getConfigTDPCtrlLevel();
            EXPECT_NE(cpu->getCfgTDPLvlPkgTDP(CPU::CFG_TDP_LEVEL2), 0.0);
            cpu->enableEnergyReporting();
            cpu->setTurbo(0, true, true);
            cpu->setUncoreMaxRatioLimit(p.uncoreMaxRatio);
            cpu->clearPkgThermStatus();
            cpu->clearCoreThermalStatus(lastCore);
            OCMailbox box(cpu.get(), &m.msr, &m.topology);
            EXPECT_EQ(box.getTurboRatio(lastCore, 2, 1), SimOcMailbox::perCoreRatio(p, lastCore, 2, 1));
        }
        // Every access the server logged during the loop must have succeeded; a failure prints its
        // direction, its register address in hex and the processor in decimal.
        for (const auto& e : m.server.log().entries())
            EXPECT_TRUE(e.ok) << std::hex << (e.write ? "write 0x" : "read 0x") << e.address << " cpu "
                              << std::dec << e.cpu;
        // An empty undefined set means no register outside those the server defines was touched by
        // any call above.
        EXPECT_TRUE(m.server.state().undefined().empty());
    }
}

class SimCpuRegsSemantics : public testing::Test {
protected:
    SimServer server{simProfileShaped(1, 4, 2), ""};
    // On a failed read the test fails with the register number in hex, and the helper returns 0.
    uint64_t read(unsigned msr, unsigned cpu = 0) {
        uint64_t v = 0;
        EXPECT_EQ(server.readMsr(cpu, msr, &v), SimStatus::Ok) << std::hex << msr;
        return v;
    }
};

TEST_F(SimCpuRegsSemantics, WritesFollowTheHardware) {
    const uint64_t pkgLogs = SimCpuRegs::kPkgThermLogBits;
    struct Case {
        const char* name;
        unsigned msr;
        uint64_t before, written, after;
        SimStatus status;
    } cases[] = {
        {"thermal logs clear on 0", 0x1B1, 0x80230035ull | pkgLogs, 0, 0x80230015ull, SimStatus::Ok},
        {"thermal logs keep on 1", 0x1B1, 0x80230035ull | pkgLogs, ~0ull, 0x80230035ull | pkgLogs,
         SimStatus::Ok},
        {"uncore limits only", 0x620, 0x0C18, ~0ull, 0x7F7F, SimStatus::Ok},
        {"platform info read-only", 0xCE, 0x1400, 0, 0x1400, SimStatus::Ok},
        {"turbo switch", 0x1A0, 0x50001, 1ull << 38 | 0x50001 | 0xFF00, 0x4000050001ull, SimStatus::Ok},
        {"power limits while unlocked", 0x610, 0x100, 0x200, 0x200, SimStatus::Ok},
        {"power limits locked", 0x610, 1ull << 63 | 0x100, 0x200, 1ull << 63 | 0x100, SimStatus::Fault},
    };
    // pokeMsr sets the value without the write rules, writeMsr applies them, peekMsr shows the
    // result. For example, writing 0 to 0x80230035 with the log bits gives 0x80230015, so bit 0x20
    // and the log bits clear. Writing all ones to 0x620 keeps only 0x7F7F, and on 0x1A0 bit 38 is
    // taken while 0xFF00 is dropped.
    for (const auto& c : cases) {
        server.pokeMsr(0, c.msr, c.before);
        EXPECT_EQ(server.writeMsr(0, c.msr, c.written), c.status) << c.name;
        EXPECT_EQ(server.peekMsr(0, c.msr), c.after) << c.name;
    }
    // The current uncore ratio follows the maximum limit; the number reads only while enabled.
    server.pokeMsr(0, 0x620, 0x0C16);
    // After poking a maximum of 0x16 into 0x620, the current ratio's low seven bits read 0x16.
    EXPECT_EQ(read(0x621) & 0x7F, 0x16u);
    server.pokeMsr(0, 0x4E, 1);
    uint64_t v = 0;
    EXPECT_EQ(server.readMsr(0, 0x4F, &v), SimStatus::Fault);
}

TEST_F(SimCpuRegsSemantics, MailboxAnswersAndKeepsVoltagesPerCore) {
    SimOcMailbox::setBusyReads(server, 0, 0);
    auto command = [&](unsigned cpu, unsigned cmd, unsigned p1, unsigned p2, uint32_t data) {
        // Bit 63 runs the command, p2 sits at bit 48, p1 at bit 40, the command at 32 and the data
        // in the low word. The answer is read back from the same register, with its status in the
        // upper half.
        uint64_t word = 1ull << 63 | uint64_t(p2) << 48 | uint64_t(p1) << 40 | uint64_t(cmd) << 32 | data;
        EXPECT_EQ(server.writeMsr(cpu, 0x150, word), SimStatus::Ok);
        return read(0x150, cpu);
    };
    // An unknown command, a p2 of 6 on command 2 and a p1 of 7 on command 0x11 each return an
    // error status.
    EXPECT_EQ(command(0, 0x55, 0, 0, 0) >> 32, uint64_t(SimOcMailbox::INVALID_COMMAND));
    EXPECT_EQ(command(0, 0x02, 0, 3 << 1, 0) >> 32, uint64_t(SimOcMailbox::INVALID_PARAMETER));
    EXPECT_EQ(command(0, 0x11, 7, 0, 0) >> 32, uint64_t(SimOcMailbox::INVALID_PARAMETER));

    // Core 2 writes its own word; the package form (first thread) speaks for the rest.
    EXPECT_EQ(command(2, 0x11, 0, 0, 0x7E0u << 21), 0u);
    EXPECT_EQ(command(0, 0x11, 0, 0, 0x7F0u << 21 | 1u << 20), 0u);
    EXPECT_EQ(SimOcMailbox::voltageOffset(server, 0, 2, 0), 0x7E0u);
    EXPECT_EQ(SimOcMailbox::voltageOffset(server, 0, 1, 0), 0x7F0u);
    EXPECT_EQ(SimOcMailbox::voltageOffset(server, 0, 1, 2), 0u);
    EXPECT_EQ(command(0, 0x10, 0, 0, 0), uint64_t(0x7F0u << 21));  // bit 20 is not kept
    // With four cores, processor 6 is thread 1 of core 2, so it reads core 2's own word.
    EXPECT_EQ(command(6, 0x10, 0, 0, 0), uint64_t(0x7E0u << 21));  // slot 1 of core 2

    // A plain write (no run bit) runs nothing and is stored as written.
    EXPECT_EQ(server.writeMsr(0, 0x150, 0x1234), SimStatus::Ok);
    // Without bit 63 set, the written value is read back unchanged and no status replaces it.
    EXPECT_EQ(read(0x150), 0x1234u);
}

// Voltage writes refused per domain, core and offset (the package form is core 0), and the
// configuration's per-core bit as the profile offers it.
TEST(SimOcMailbox, RefusedVoltageWritesAndThePackageWideConfiguration) {
    for (bool perCore : {true, false}) {
        SimProfile p = simProfileShaped(1, 4, 2);
        p.perCoreVoltage = perCore;
        SimCpuMachine m(p, false);
        auto cpu = m.cpu();
        OCMailbox box(cpu.get(), &m.msr, &m.topology);
        unsigned config = 9;
        EXPECT_EQ(box.getOverclockConfig(config), 0u);
        // The config starts at 9, so a reading of 1 or 0 shows the call wrote it.
        EXPECT_EQ(config, perCore ? 1u : 0u);
    }
    SimCpuMachine m(simProfileShaped(1, 4, 2), false);
    auto cpu = m.cpu();
    OCMailbox box(cpu.get(), &m.msr, &m.topology);
    SimServer& s = m.server;
    std::string error;
    // The accepted word has a package, a core, a domain and a value; each bad word drops one of
    // these or exceeds the value range.
    ASSERT_TRUE(s.faults().parse("oc-voltage:0@0.2=10", &error)) << error;
    for (const char* bad :
         {"oc-voltage:0@0", "oc-voltage:0@0.2=2048", "oc-voltage:x@0.2", "oc-voltage:0@0.2="})
        EXPECT_FALSE(s.faults().parse(bad, &error)) << bad;
    s.faults().refuseVoltage(0, 0, 2);
    const unsigned none = OCMailbox::NOT_GIVEN;
    const struct {
        unsigned core, domain, offset, status;
    } writes[] = {
        {2, 0, 8, 0},
        {2, 0, 10, SimOcMailbox::VOLTAGE_REFUSED},
        {1, 0, 10, 0},
        {OCMailbox::PACKAGE, 2, 4, SimOcMailbox::VOLTAGE_REFUSED},
        {OCMailbox::PACKAGE, 0, 6, 0},
    };
    // Core 2 at offset 10 meets the parsed word, and the package write on domain 2 meets the
    // refusal added above; every other write returns 0.
    for (const auto& w : writes)
        EXPECT_EQ(box.setVoltageOverride(w.core, w.domain, none, none, w.offset), w.status)
            << w.core << "/" << w.offset;
    EXPECT_EQ(SimOcMailbox::voltageOffset(s, 0, 2, 0), 8u);  // the refused write left the word as it was
    EXPECT_EQ(SimOcMailbox::voltageOffset(s, 0, 1, 0), 10u);
    // Core 3 wrote no word of its own, so it reads the 6 from the package write.
    EXPECT_EQ(SimOcMailbox::voltageOffset(s, 0, 3, 0), 6u);
    EXPECT_EQ(SimOcMailbox::voltageOffset(s, 0, 0, 2), 0u);
}

}  // namespace
