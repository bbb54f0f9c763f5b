// Chipset on the simulated server: MMCFG base and target rule per generation, capability
// register offsets, the hub's identity and thermal sensor, and the cases where the hub
// must be left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chipset.h"
#include "sim/sim_chipset.h"
#include "sim_chipset_fixture.h"

namespace {

constexpr uint64_t kMmcfg = 0x80000000ull;

bool isMemory(const SimAccessEntry& e) { return e.space == SimSpace::Memory; }

// Each case sets the base register, the rule and the target list, then checks the decoded window;
// expected 0 marks a base of 0 or all ones, where no window exists.
TEST(Chipset, MmcfgBaseAndTargetRule) {
    struct Case {
        const char* name;
        const char* profile;
        unsigned baseDevice, baseOffset;  // where the generation keeps the base register (bus 0)
        uint32_t base;                    // the base register as read
        uint32_t rule;                    // length in bits 3:1
        uint32_t targetList;
        uint64_t expected;
    };
    const Case cases[] = {
        {"one target leaves the base", "cvt", 5, 0x90, 0x80000000, 0x7, 0x00000008, 0x80000000},
        {"length 7 is one target", "cvt", 5, 0x90, 0x80000000, 0xE, 0x00000008, 0x80000000},
        {"four targets, first set entry 5", "cvt", 5, 0x90, 0x80000000, 0x2, 0x00870000, 0xA0000000},
        {"eight targets, id 3", "cvt", 5, 0x90, 0x40000000, 0x0, 0x00008000, 0x70000000},
        {"two targets, id 5", "cvt", 5, 0x90, 0x80000000, 0x4, 0x00800000, 0x90000000},
        {"no set entry takes the last", "cvt", 5, 0x90, 0x80000000, 0x0, 0x70000000, 0xF0000000},
        {"nordale, eight targets, id 1", "ndl", 0, 0x90, 0x80000000, 0x0, 0x00000080, 0x90000000},
        {"quorvel, four targets, id 7", "qrv", 0, 0x90, 0x80000000, 0x2, 0x80000000, 0xB0000000},
        {"older generation never splits", "unsupported", 5, 0x84, 0x80000000, 0x0, 0x00008000, 0x80000000},
        {"a base of 0 means no window", "cvt", 5, 0x90, 0x00000000, 0x0, 0x00008000, 0},
        {"a base of all ones means no window", "cvt", 5, 0x90, 0xFFFFFFFF, 0x0, 0x00008000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine per case, so one case's pokes cannot leak into the next.
        SimChipsetMachine pkg(simProfileNamed(c.profile));
        auto cpu = pkg.cpu();
        // The base register sits on bus 0, function 0, at the device and offset the generation
        // uses; the "unsupported" profile keeps it at device 5, offset 0x84.
        pkg.server().pokePci(0, 0, c.baseDevice, 0, c.baseOffset, c.base);
        // The rule is read on package 0's bus 1, the target list on the package's own bus 1.
        pkg.server().pokePci(0, cpu->getBusNo(1), 29, 1, 0xC0, c.rule);
        pkg.server().pokePci(0, cpu->getBusNo(1), 29, 1, 0xEC, c.targetList);
        auto chipset = pkg.chipset(0, cpu.get(), cpu.get());
        // The raw base and target list must come back exactly as poked, whatever the decoded
        // address becomes.
        EXPECT_EQ(chipset->getMMCfgBaseAddr(), c.expected);
        EXPECT_EQ(chipset->getMMCfgBase(), c.base);
        EXPECT_EQ(chipset->getMMCfgTargetList(), c.targetList);
        if (c.expected == 0) {
            // Without a window nothing is read through it.
            uint64_t mark = pkg.mark();
            EXPECT_EQ(chipset->getCAPID(0), 0u);
            EXPECT_EQ(chipset->getPCH_DID(), 0u);
            // Any memory-space access here would be a read through a window that does not exist.
            for (const auto& e : pkg.accessesSince(mark)) EXPECT_FALSE(isMemory(e));
        }
    }
}

// Offset 0 in a case means the index has no register in that generation, so the getter must return
// 0 without any access; negative indexes and index 10 fall into this.
TEST(Chipset, CapabilityRegisterOffsets) {
    struct Case {
        const char* profile;
        int n;
        unsigned offset;  // 0: read nothing, give 0
    };
    const Case cases[] = {
        // clang-format off
        {"cvt", 0, 0x84},  {"cvt", 6, 0x9C},  {"cvt", 7, 0xA8},     {"cvt", 8, 0},      {"cvt", 9, 0},
        {"ndl", 0, 0x84},  {"ndl", 3, 0x90},  {"ndl", 7, 0xA0},     {"ndl", 8, 0xAC},   {"ndl", 9, 0xB0},
        {"qrv", 9, 0xB0},  {"ndl_d", 8, 0xAC}, {"unsupported", 2, 0x8C}, {"unsupported", 7, 0},
        {"unsupported", 9, 0}, {"ndl", 10, 0}, {"cvt", -1, 0},      {"ndl", -5, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " CAPID" + std::to_string(c.n));
        SimProfile p = simProfileNamed(c.profile);
        // Each slot's value carries its own index in the low bits, so a read from the wrong slot
        // shows up as a wrong value. For example, CAPID6 must read 0xCA900006.
        for (unsigned i = 0; i < 10; ++i) p.capid[i] = 0xCA900000u | i;
        SimChipsetMachine pkg(p);
        auto cpu = pkg.cpu();
        auto chipset = pkg.chipset(0, cpu.get(), cpu.get());
        // Only the "unsupported" profile starts with 'u'; it reads on bus 0, every other profile
        // reads on bus 1.
        const bool busOne = c.profile[0] != 'u';
        const unsigned bus = cpu->getBusNo(busOne ? 1 : 0);

        uint64_t mark = pkg.mark();
        uint32_t value = chipset->getCAPID(c.n);
        auto accesses = pkg.accessesSince(mark);
        if (c.offset == 0) {
            EXPECT_EQ(value, 0u);
            EXPECT_TRUE(accesses.empty());
            continue;
        }
        EXPECT_EQ(value, 0xCA900000u | unsigned(c.n));
        ASSERT_EQ(accesses.size(), 1u);
        const uint64_t expected =
            chipset->getMMCfgBaseAddr() | uint64_t(bus) << 20 | 30u << 15 | 3u << 12 | c.offset;
        EXPECT_TRUE(isMemory(accesses[0]));
        EXPECT_EQ(accesses[0].address, expected);
        // A capability register is read as one 4-byte memory access.
        EXPECT_EQ(accesses[0].size, 4u);
    }
}

TEST(Chipset, EachPackageReadsItsOwnWindow) {
    SimProfile p = simProfileNamed("two_package");
    // The second package's window starts 256 MiB (0x10000000) above the first.
    p.mmcfgBase = {kMmcfg, kMmcfg + (1ull << 28)};
    p.capid[0] = 0x39;
    SimChipsetMachine pkg(p);
    auto cpu0 = pkg.cpu(0);
    auto cpu1 = pkg.cpu(1);
    auto first = pkg.chipset(0, cpu0.get(), cpu0.get());
    // The second chipset is built from cpu1 for package 1, so it must use the second window and
    // report socket 1.
    auto second = pkg.chipset(1, cpu0.get(), cpu1.get());
    EXPECT_EQ(first->getMMCfgBaseAddr(), kMmcfg);
    EXPECT_EQ(second->getMMCfgBaseAddr(), kMmcfg + (1ull << 28));
    EXPECT_EQ(second->getSktNum(), 1);
    // Both packages have the same profile, so CAPID0 must match through either window.
    EXPECT_EQ(first->getCAPID(0), 0x39u);
    EXPECT_EQ(second->getCAPID(0), 0x39u);
    // The hub answers in the first package's window only.
    EXPECT_EQ(first->getPCH_DID(), 0xA1C3u);
    // All ones is what the second window gives for the hub's device ID, since no hub sits behind
    // it.
    EXPECT_EQ(second->getPCH_DID(), 0xFFFFu);
}

TEST(Chipset, ThermalConversion) {
    struct Case {
        uint32_t raw;
        double celsius;
    };
    // The pairs fit degrees = raw / 2 − 50: 180 gives 40.0, 0 gives −50.0, 511 gives 205.5. The
    // last case gives 40.0 like raw 180, so bits above the low nine must not count.
    const Case cases[] = {{180, 40.0}, {0, -50.0}, {1, -49.5}, {511, 205.5}, {0xFE00 | 180, 40.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Chipset::thermalDegrees(c.raw), c.celsius) << c.raw;
}

TEST(Chipset, HubIdentityAndSensor) {
    SimProfile p = simProfileNamed("cvt");
    p.chipsetTemperature = 40.0;
    SimChipsetMachine pkg(p);
    auto cpu = pkg.cpu();
    auto chipset = pkg.chipset(0, cpu.get(), cpu.get());
    EXPECT_EQ(chipset->getPCH_DID(), 0xA1C3u);
    EXPECT_EQ(chipset->getPCH_DevName(), "HLN-4");
    EXPECT_GT(chipset->getPCH_SID(), 1u);
    EXPECT_EQ(chipset->getPCH_MSE(), 1u);
    // The thermal BAR must point at the address where the simulated hub's sensor registers sit.
    EXPECT_EQ(chipset->getPCH_TBAR(), uint32_t(SimChipset::kThermalBase));
    EXPECT_TRUE(chipset->checkValid());
    EXPECT_DOUBLE_EQ(chipset->getPCH_Temp(), 40.0);
    EXPECT_DOUBLE_EQ(chipset->getPCH_TAHV(), 105.0);
    EXPECT_DOUBLE_EQ(chipset->getPCH_TALV(), -40.0);
    EXPECT_DOUBLE_EQ(chipset->getPCH_CTRIP(), 120.0);
    EXPECT_DOUBLE_EQ(chipset->getPCH_PHL(), 110.0);
    EXPECT_EQ(chipset->getPCH_TSEL(), 1u);
    EXPECT_EQ(chipset->getPCH_ETS(), 1u);
    EXPECT_EQ(chipset->getPCH_TAS(), 0u);

    struct Name {
        uint32_t id;
        const char* text;
    };
    // 0xA1C8 is not in the name table and must fall back to the generic text.
    const Name names[] = {{0xA1C1, "HLN-1G"},
                          {0xA1C7, "HLN-L"},
                          {0xA242, "HLN-4 Supersku"},
                          {0xA243, "HLN-T80 Supersku"},
                          {0xA1C8, "Unknown Device Type"}};
    for (const Name& n : names) {
        // The dword at offset 0 holds the device ID in its high half and the vendor ID 0x7A11 in
        // its low half; rewriting it changes the name without rebuilding the chipset.
        pkg.server().pokePci(0, 0, 31, 0, 0, n.id << 16 | 0x7A11);
        EXPECT_EQ(chipset->getPCH_DevName(), n.text) << std::hex << n.id;
    }
}

TEST(Chipset, AlertStatusClearsWithOneWrite) {
    SimProfile p = simProfileNamed("cvt");
    // 106.0 is above the 105.0 alert high value checked in the previous test, so the alert status
    // starts at 1.
    p.chipsetTemperature = 106.0;  // above the alert high value
    SimChipsetMachine pkg(p);
    auto cpu = pkg.cpu();
    auto chipset = pkg.chipset(0, cpu.get(), cpu.get());
    EXPECT_EQ(chipset->getPCH_TAS(), 1u);

    uint64_t mark = pkg.mark();
    chipset->clearPCH_TAS();
    int writes = 0;
    // Reads are skipped; the clear must consist of exactly one write.
    for (const auto& e : pkg.accessesSince(mark)) {
        if (!e.write) continue;
        ++writes;
        EXPECT_EQ(e.address, SimChipset::kThermalBase + SimChipset::kAlertStatus);
        EXPECT_EQ(e.size, 1u);
        // Only the low byte is compared, because the write is one byte wide.
        EXPECT_EQ(e.value & 0xFF, 3u);
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(chipset->getPCH_TAS(), 0u);
    // The temperature is still 106.0 after the clear, so the status reads 0 because of the write
    // and not because the sensor cooled.
    EXPECT_DOUBLE_EQ(chipset->getPCH_Temp(), 106.0);
}

// Each case spoils one precondition of the hub, or removes the hub, while an alert is pending.
// Every getter must then give 0 and the clear must write nothing.
TEST(Chipset, UnusableHubReadsZeroAndWritesNothing) {
    struct Case {
        const char* name;
        unsigned device, offset;  // configuration register of the hub to change
        uint32_t value;
        bool noHub;
    };
    const Case cases[] = {
        {"thermal BAR all ones", 20, 0x10, 0xFFFFFFFF, false},
        {"thermal BAR high all ones", 20, 0x14, 0xFFFFFFFF, false},
        {"thermal BAR zero", 20, 0x10, 0x00000000, false},
        {"memory space disabled", 20, 0x04, 0x0, false},
        {"revision 1", 31, 0x08, 0x06010001, false},
        {"revision 0", 31, 0x08, 0x06010000, false},
        {"no hub at all", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProfile p = simProfileNamed("cvt");
        p.chipsetTemperature = 106.0;  // an alert is pending
        // A device ID of 0 in the profile leaves no hub at all, so there is nothing to poke.
        if (c.noHub) p.chipsetDeviceId = 0;
        SimChipsetMachine pkg(p);
        // The thermal device's registers are on function 2; the identity registers of device 31
        // are on function 0.
        if (!c.noHub) pkg.server().pokePci(0, 0, c.device, c.device == 20 ? 2 : 0, c.offset, c.value);
        auto cpu = pkg.cpu();
        auto chipset = pkg.chipset(0, cpu.get(), cpu.get());
        // checkValid is asked before the mark, so its own reads are not held to the rule below.
        EXPECT_FALSE(chipset->checkValid());

        uint64_t mark = pkg.mark();
        EXPECT_EQ(chipset->getPCH_Temp(), 0.0);
        EXPECT_EQ(chipset->getPCH_PHL(), 0.0);
        EXPECT_EQ(chipset->getPCH_CTRIP(), 0.0);
        EXPECT_EQ(chipset->getPCH_TAHV(), 0.0);
        EXPECT_EQ(chipset->getPCH_TALV(), 0.0);
        EXPECT_EQ(chipset->getPCH_TSEL(), 0u);
        EXPECT_EQ(chipset->getPCH_ETS(), 0u);
        EXPECT_EQ(chipset->getPCH_TAS(), 0u);
        chipset->clearPCH_TAS();
        for (const auto& e : pkg.accessesSince(mark)) {
            EXPECT_FALSE(e.write);
            // Any memory access inside the 4 KiB thermal region would mean the spoiled BAR was
            // used anyway.
            EXPECT_FALSE(isMemory(e) && e.address >= SimChipset::kThermalBase &&
                         e.address < SimChipset::kThermalBase + 0x1000);
        }
        if (!c.noHub) {
            // The byte is read straight from simulated memory, bypassing the chipset, so the
            // result shows whether any write reached it.
            uint8_t alerts = 0;  // still pending: nothing cleared it
            ASSERT_EQ(
                pkg.server().readPhysical(SimChipset::kThermalBase + SimChipset::kAlertStatus, 1, &alerts),
                SimStatus::Ok);
            EXPECT_EQ(alerts, 1u);
        }
    }
}

}  // namespace
