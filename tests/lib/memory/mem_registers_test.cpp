// Register locations of the memory model per generation (window and BAR arithmetic, PCI
// locations), the decoding of the DIMM registers, the counter reads, the counter
// programming sequence, and windows that must not be used.
#include <gtest/gtest.h>

#include "mem_reg_layout.h"
#include "sim_mem_fixture.h"

namespace {

using Access = ScriptedMSR::Access;

// Offsets of the slot 0 and slot 1 registers inside a channel's window, per MMIO generation. ndl
// and ndl_d share theirs; qrv differs only in the temperature status and threshold registers.
struct MmioCase {
    const char* profile;
    uint32_t mtr[2], status[2], threshold[2];
};
const MmioCase kMmioCases[] = {
    {"ndl", {0x2080C, 0x20810}, {0x224D4, 0x22430}, {0x224E0, 0x224E4}},
    {"ndl_d", {0x2080C, 0x20810}, {0x224D4, 0x22430}, {0x224E0, 0x224E4}},
    {"qrv", {0x2080C, 0x20810}, {0x21A2C, 0x21A30}, {0x219A8, 0x219AC}},
};
// The nine per-channel counter registers in order: index 0 is the box control, 1 to 4 are the
// event controls, 5 to 8 are the counters. This matches the Corvath PCI offsets checked below.
const uint32_t kChannelOffsets[9] = {0x22800, 0x22840, 0x22844, 0x22848, 0x2284C,
                                     0x22808, 0x22810, 0x22818, 0x22820};

// Base register 0x1F and controller c's BAR 0x12345 + 0x100 c.
void scriptWindows(SimMemMachine& m) {
    unsigned bus0 = m.cpu->getBusNo(0);
    m.msr.pci[{0, bus0, 0, 1, 0xD0}] = 0x1F;
    // The four BARs sit 4 bytes apart from 0xD8, and controller c's BAR differs by 0x100 per
    // controller, so each window is distinct.
    for (unsigned c = 0; c < 4; ++c) m.msr.pci[{0, bus0, 0, 1, 0xD8 + 4 * c}] = 0x12345 + 0x100 * c;
    // With memoryScriptedOnly set, memory the test did not script reads nothing, so only the
    // values a test places count.
    m.msr.memoryScriptedOnly = true;
}
// This mirrors the model's window: the BAR shifted left by 12, masked to bits 22:12, and ORed with
// 0xF800000. For controller 0, 0x12345 << 12 is 0x12345000, the mask keeps 0x345000, and the
// result is 0xFB45000.
uint64_t windowOf(unsigned c) { return 0xF800000ull | ((uint64_t(0x12345 + 0x100 * c) << 12) & 0x7FF000); }

TEST(MemRegisters, WindowArithmeticAndLocationsOnNordaleAndQuorvel) {
    EXPECT_EQ(0xFB45000ull, windowOf(0));
    for (const MmioCase& c : kMmioCases) {
        SCOPED_TRACE(c.profile);
        SimMemMachine m(simProfileNamed(c.profile));
        scriptWindows(m);
        MEM& mem = m.build();
        // The MMIO base that base register 0x1F yields is the same 0xF800000 that windowOf ORs in.
        EXPECT_EQ(0xF800000ull, mem.getMmioBase());
        for (unsigned mc = 0; mc < 4; ++mc) {
            for (unsigned ch = 0; ch < 2; ++ch) {
                // Channels are 0x4000 apart within a controller's window, so channel 1 of
                // controller 0 starts at 0xFB49000.
                uint64_t base = windowOf(mc) + 0x4000 * ch;
                const MemChann& chan = mem.getMemMC()[mc].channels[ch];
                for (unsigned k = 0; k < 2; ++k) {
                    const MemSlot& s = chan.slots[k];
                    EXPECT_EQ(base + c.mtr[k], s.mtrAddress);
                    EXPECT_EQ(base + c.status[k], s.tempStatusAddress);
                    EXPECT_EQ(base + c.threshold[k], s.tempThrottleAddress);
                }
                for (unsigned r = 0; r < 9; ++r)
                    EXPECT_EQ(base + kChannelOffsets[r], chan.pmonRegs[r].mmioAddress);
            }
        }
    }
}

// Corvath reaches its registers through PCI configuration space. There are six functions, one per
// controller and channel, indexed as mc * 3 + ch.
TEST(MemRegisters, CorvathLocations) {
    const struct {
        unsigned device, function;
    } functions[6] = {{10, 2}, {10, 6}, {11, 2}, {12, 2}, {12, 6}, {13, 2}};
    const uint32_t counters[4] = {0xA0, 0xA8, 0xB0, 0xB8};
    const uint32_t controls[5] = {0xF4, 0xD8, 0xDC, 0xE0, 0xE4};
    SimMemMachine m(simProfileNamed("cvt"));
    MEM& mem = m.build();
    uint64_t mmcfg = m.chipset->getMMCfgBaseAddr();
    uint32_t bus = m.cpu->getBusNo(2);
    // This is asserted first so that the address checks below are never made against a zero base.
    ASSERT_NE(0u, mmcfg);
    for (unsigned mc = 0; mc < 2; ++mc) {
        for (unsigned ch = 0; ch < 3; ++ch) {
            const auto& fn = functions[mc * 3 + ch];
            // This is the memory-mapped configuration layout: bus at bit 20, device at bit 15,
            // function at bit 12, and the register offset below.
            uint64_t at = mmcfg | uint64_t(bus) << 20 | fn.device << 15 | fn.function << 12;
            const MemChann& chan = mem.getMemMC()[mc].channels[ch];
            EXPECT_EQ(at + 0x150, chan.slots[0].tempStatusAddress);
            EXPECT_EQ(at + 0x154, chan.slots[1].tempStatusAddress);
            EXPECT_EQ(at + 0x120, chan.slots[0].tempThrottleAddress);
            EXPECT_EQ(at + 0x124, chan.slots[1].tempThrottleAddress);
            EXPECT_EQ(at + 0x80, chan.slots[0].mtrAddress);
            EXPECT_EQ(at + 0x84, chan.slots[1].mtrAddress);
            for (unsigned r = 0; r < 9; ++r) {
                const PmonRegister& reg = chan.pmonRegs[r];
                EXPECT_EQ(bus, reg.bus);
                EXPECT_EQ(fn.device, reg.device);
                EXPECT_EQ(fn.function, reg.function);
                EXPECT_EQ(r < 5 ? controls[r] : counters[r - 5], reg.offset);
                // These registers are reached by PCI, so they carry no memory address.
                EXPECT_EQ(0u, reg.mmioAddress);
            }
        }
    }

    // Counter 1 of controller 1 channel 2: device 13 function 2, low half at 0xA8, high at 0xAC.
    m.msr.pci[{0, bus, 13, 2, 0xA8}] = 0x89ABCDEF;
    // The counter is read as two 32-bit halves joined high:low, so 0x01234567 and 0x89ABCDEF give
    // 0x0123456789ABCDEF.
    m.msr.pci[{0, bus, 13, 2, 0xAC}] = 0x01234567;
    EXPECT_EQ(0x0123456789ABCDEFull, mem.getMCCounter(1, 2, MC_CAS_WR));
}

TEST(MemRegisters, DimmRegisterDecoding) {
    SimMemMachine m(simProfileNamed("ndl"));
    scriptWindows(m);
    uint64_t w = windowOf(0);
    // Bits 7:0 of the status give the temperature: 0x2D, which is 45. The threshold register holds
    // low, mid and high in its three low bytes: 0x50, 0x55 and 0x5A.
    m.msr.memory[w + 0x224D4] = 0x1C00002D;
    m.msr.memory[w + 0x224E0] = 0x005A5550;
    MEM& mem = m.build();
    EXPECT_EQ(45u, mem.readDIMMTemp(0, 0, 0));
    EXPECT_EQ(0x50u, mem.readDIMMThresholdTemp(MEM::THR_LOW, 0, 0, 0));
    EXPECT_EQ(0x55u, mem.readDIMMThresholdTemp(MEM::THR_MID, 0, 0, 0));
    EXPECT_EQ(0x5Au, mem.readDIMMThresholdTemp(MEM::THR_HIGH, 0, 0, 0));
    // A threshold index past high reads 0.
    EXPECT_EQ(0u, mem.readDIMMThresholdTemp(MEM::DIMM_TEMP_THR(3), 0, 0, 0));

    // Out of range reads nothing at all.
    m.msr.clearLog();
    // Controllers run from 0 to 3, channels from 0 to 1, and slots from 0, so each of these calls
    // is one step outside.
    EXPECT_EQ(0u, mem.readDIMMTemp(4, 0, 0));
    EXPECT_EQ(0u, mem.readDIMMTemp(0, 2, 0));
    EXPECT_EQ(0u, mem.readDIMMTemp(0, 0, -1));
    EXPECT_EQ(0u, mem.readDIMMThresholdTemp(MEM::THR_LOW, -1, 0, 0));
    EXPECT_EQ(0u, mem.getMCCounter(4, 0, MC_CAS_RD));
    EXPECT_TRUE(m.msr.log.empty());
    // An out-of-range counter number on a valid channel returns all ones, not the 0 returned for
    // an out-of-range controller.
    EXPECT_EQ(~0ull, mem.getMCCounter(0, 0, MC_COUNTERS(4)));
}

// Quorvel reads a counter as one 8-byte memory access. Low word 0x11112222 and high word 0x3 give
// 0x311112222.
TEST(MemRegisters, QuorvelCounterIsEightBytesInTheWindow) {
    SimMemMachine m(simProfileNamed("qrv"));
    scriptWindows(m);
    uint64_t w = windowOf(2);
    m.msr.memory[w + 0x22818] = 0x11112222;
    m.msr.memory[w + 0x2281C] = 0x3;
    m.msr.memory[w + 0x26818] = 0x44445555;
    MEM& mem = m.build();
    EXPECT_EQ(0x311112222ull, mem.getMCCounter(2, 0, MC_NVLX_RD));
    // Channel 1 has only its low word scripted, so its high word reads nothing and the value stays
    // within 32 bits.
    EXPECT_EQ(0x44445555ull, mem.getMCCounter(2, 1, MC_NVLX_RD));
    auto reads = m.msr.of(Access::MemRead);
    ASSERT_FALSE(reads.empty());
    // The last memory read is channel 1's counter: channel 0's offset plus the 0x4000 stride,
    // taken as 8 bytes.
    EXPECT_EQ(w + 0x26818, reads.back().address);
    EXPECT_EQ(8u, reads.back().size);
}

// Both paths write the same twelve steps in the same order. The box control is written twice, then
// each of the four event controls gets 0x400000 followed by its event, then the box control is
// written twice more. Only the events of controls 1 and 2 differ between Corvath and the MMIO
// generations.
TEST(MemRegisters, CounterProgrammingSequence) {
    struct Expected {
        unsigned reg;  // 0 box, 1-4 controls
        uint32_t value;
    };
    const Expected corvath[12] = {{0, 0x30000},  {0, 0x30100},  {1, 0x400000}, {1, 0x400304},
                                  {2, 0x400000}, {2, 0x400C04}, {3, 0x400000}, {3, 0x4000E3},
                                  {4, 0x400000}, {4, 0x4000E7}, {0, 0x30102},  {0, 0x30000}};
    const Expected mmio[12] = {{0, 0x30000},  {0, 0x30100},  {1, 0x400000}, {1, 0x400F04},
                               {2, 0x400000}, {2, 0x403004}, {3, 0x400000}, {3, 0x4000E3},
                               {4, 0x400000}, {4, 0x4000E7}, {0, 0x30102},  {0, 0x30000}};
    {
        SimMemMachine m(simProfileNamed("cvt"));
        MEM& mem = m.build();
        m.msr.clearLog();
        // Controller 1, channel 2 is functions[5], which is device 13, function 2, as in
        // CorvathLocations.
        mem.programMCCounter(1, 2);
        auto writes = m.msr.of(Access::PciWrite);
        ASSERT_EQ(12u, writes.size());
        EXPECT_TRUE(m.msr.of(Access::MemWrite).empty());
        const uint32_t offsets[5] = {0xF4, 0xD8, 0xDC, 0xE0, 0xE4};
        // Each write must go to PCI on getBusNo(2)'s bus, in exactly this order.
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(0, writes[i].segment);
            EXPECT_EQ(m.cpu->getBusNo(2), writes[i].bus);
            EXPECT_EQ(13u, writes[i].device);
            EXPECT_EQ(2u, writes[i].function);
            EXPECT_EQ(offsets[corvath[i].reg], writes[i].offset) << i;
            EXPECT_EQ(corvath[i].value, writes[i].value) << i;
        }
    }
    for (const char* profile : {"ndl", "qrv"}) {
        SCOPED_TRACE(profile);
        SimMemMachine m(simProfileNamed(profile));
        scriptWindows(m);
        MEM& mem = m.build();
        m.msr.clearLog();
        mem.programMCCounter(3, 1);
        auto writes = m.msr.of(Access::MemWrite);
        ASSERT_EQ(12u, writes.size());
        EXPECT_TRUE(m.msr.of(Access::PciWrite).empty());
        for (int i = 0; i < 12; ++i) {
            // Each MMIO write is 4 bytes, at controller 3's window plus 0x4000 for channel 1 plus
            // the register's offset.
            EXPECT_EQ(windowOf(3) + 0x4000 + kChannelOffsets[mmio[i].reg], writes[i].address) << i;
            EXPECT_EQ(4u, writes[i].size);
            EXPECT_EQ(mmio[i].value, writes[i].value) << i;
        }
        m.msr.clearLog();
        // Controller 4 and channel 2 are out of range, so neither call may write anything.
        mem.programMCCounter(4, 0);
        mem.programMCCounter(0, 2);
        EXPECT_TRUE(m.msr.log.empty());
    }
    {
        // A generation without counter registers programs nothing.
        SimMemMachine m(simProfileNamed("unsupported"));
        MEM& mem = m.build();
        m.msr.clearLog();
        mem.programMCCounter(0, 0);
        EXPECT_TRUE(m.msr.log.empty());
    }
}

// A window or base register of 0 or all ones names nothing: nothing is read or written at
// an address made from it, so no DIMM is found and the counter programming writes nothing.
TEST(MemRegisters, InvalidWindowsAreNeverUsed) {
    struct Case {
        const char* name;
        uint32_t base, bar;
    };
    const Case cases[] = {
        {"base register 0", 0, 0x12345},
        {"base register all ones", 0xFFFFFFFF, 0x12345},
        {"BAR 0", 0x1F, 0},
        {"BAR all ones", 0x1F, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMemMachine m(simProfileNamed("qrv"));
        unsigned bus0 = m.cpu->getBusNo(0);
        m.msr.pci[{0, bus0, 0, 1, 0xD0}] = c.base;
        for (unsigned i = 0; i < 4; ++i) m.msr.pci[{0, bus0, 0, 1, 0xD8 + 4 * i}] = c.bar;
        MEM& mem = m.build();
        // The sampler's initialization runs too, so its accesses are also covered by the no-read
        // and no-write checks below.
        m.sampler().initialize();
        EXPECT_EQ(0, mem.getDimmCount());
        for (const MemMC& mc : mem.getMemMC()) {
            EXPECT_FALSE(mc.present);
            for (const MemChann& ch : mc.channels) {
                // An invalid window leaves every register address at 0 rather than an address
                // built from it.
                for (const PmonRegister& r : ch.pmonRegs) EXPECT_EQ(0u, r.mmioAddress);
                for (const MemSlot& s : ch.slots)
                    EXPECT_EQ(0u, s.mtrAddress | s.tempStatusAddress | s.tempThrottleAddress);
            }
        }
        EXPECT_EQ(0u, mem.getMCCounter(0, 0, MC_CAS_RD));
        EXPECT_EQ(0u, mem.readDIMMTemp(0, 0, 0));
        EXPECT_TRUE(m.msr.of(Access::MemRead).empty());
        EXPECT_TRUE(m.msr.of(Access::MemWrite).empty());
    }

    // Corvath without an MMCFG window: no slot register address, no physical access.
    SimMemMachine m(simProfileNamed("cvt"));
    // Zeroing this PCI register leaves the chipset with no MMCFG base, as asserted next.
    m.msr.pci[{0, 0, 5, 0, 0x90}] = 0;
    MEM& mem = m.build();
    EXPECT_EQ(0u, m.chipset->getMMCfgBaseAddr());
    EXPECT_EQ(0, mem.getDimmCount());
    // Even a thermal log clear must not write when the slot has no address.
    mem.clearTLog(0, 0, 0);
    EXPECT_TRUE(m.msr.of(Access::MemRead).empty());
    EXPECT_TRUE(m.msr.of(Access::MemWrite).empty());
}

TEST(MemRegisters, ThermalLogAndMxbAndDramEnergy) {
    SimMemMachine m(simProfileNamed("cvt"));
    MEM& mem = m.build();
    m.msr.clearLog();
    // Controller 1, channel 0 is functions[3], which is device 12, function 2. Slot 1's
    // temperature status is at 0x154, and exactly one write must hit it.
    mem.clearTLog(1, 0, 1);
    auto writes = m.msr.of(Access::MemWrite);
    ASSERT_EQ(1u, writes.size());
    uint64_t at =
        m.chipset->getMMCfgBaseAddr() | uint64_t(m.cpu->getBusNo(2)) << 20 | 12 << 15 | 2 << 12 | 0x154;
    EXPECT_EQ(at, writes[0].address);
    // Only the bits in 0x1F0000FF are checked, and all of them must be set.
    EXPECT_EQ(0x1F0000FFu, writes[0].value & 0x1F0000FFu);

    m.msr.clearLog();
    // Besides returning 0, this call must log no access at all.
    EXPECT_EQ(0u, mem.readMXBTemp(0, 0));  // no MXBs on this generation
    EXPECT_TRUE(m.msr.log.empty());

    // This must make exactly one MSR read, of 0x619, at the thread number that osThreadNum(0)
    // gives, and return a value below 2^32.
    double e1 = mem.dramEnergy();
    auto msrReads = m.msr.of(Access::MsrRead);
    ASSERT_EQ(1u, msrReads.size());
    EXPECT_EQ(0x619u, msrReads[0].offset);
    EXPECT_EQ(m.cpu->osThreadNum(0), msrReads[0].address);
    EXPECT_LT(e1, 4294967296.0);
}

}  // namespace
