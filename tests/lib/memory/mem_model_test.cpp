// The memory model: the generation chosen by signature with its counts and tree, DIMM
// detection from the MTR bit and the temperature, slot IDs and the MXB records.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "mem_generations.h"
#include "sim_mem_fixture.h"

namespace {

// Each case gives a CPU signature to the otherwise "unsupported" profile and names the class the
// factory must build and the sizes it must report. The class is matched as a substring of the
// typeid name, not by equality, because that name is implementation-defined and may be mangled.
TEST(MemModel, FactoryPicksTheGenerationBySignature) {
    struct Case {
        uint32_t signature;
        const char* className;
        int mcs, channels, slots, mxbs, mxbChannels;
        size_t mxbRecords;
        bool dimmTemp;
    };
    // The MXB record count can differ from the MXB count. 0x306F2 and 0x406F1 build four records,
    // while 0x306E4, 0x306C3 and 0x40661 report four MXBs but keep none. Only TarnwickMEM and
    // GenericMEM lack DIMM temperature.
    const Case cases[] = {
        {0x206A7, "TarnwickMEM", 2, 4, 3, 0, 4, 0, false},
        {0x206D7, "TarnwickEPMEM", 2, 4, 3, 0, 4, 0, true},
        {0x306E4, "MerrowEPMEM", 2, 4, 3, 4, 2, 0, true},
        {0x306C3, "OskardenEPMEM", 2, 4, 3, 4, 2, 0, true},
        {0x306F2, "OskardenEPMEM", 2, 4, 3, 4, 2, 4, true},
        {0x40661, "OskardenEPMEM", 2, 4, 3, 4, 2, 0, true},
        {0x406F1, "OskardenEPMEM", 2, 4, 3, 4, 2, 4, true},
        {0x50654, "CorvathEPMEM", 2, 3, 2, 0, 0, 0, true},
        {0x606A6, "NordaleSPMEM", 4, 2, 2, 0, 0, 0, true},
        {0x606C1, "NordaleSPMEM", 4, 2, 2, 0, 0, 0, true},
        {0x806F8, "QuorvelSPMEM", 4, 2, 2, 0, 0, 0, true},
        {0x906E9, "GenericMEM", 2, 2, 3, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        SimMemMachine m(simProfileSigned("unsupported", c.signature));
        MEM& mem = m.build();
        EXPECT_NE(std::string(typeid(mem).name()).find(c.className), std::string::npos) << typeid(mem).name();
        EXPECT_EQ(c.mcs, mem.getNumMCs());
        EXPECT_EQ(c.channels, mem.getMaxChannels());
        EXPECT_EQ(c.slots, mem.getMaxSlots());
        EXPECT_EQ(c.mxbs, mem.getMaxMXBs());
        EXPECT_EQ(c.mxbChannels, mem.getMaxMXBChannels());
        EXPECT_EQ(c.dimmTemp, mem.hasDimmTemperature());
        EXPECT_TRUE(mem.hasDramEnergy());
        // These are ASSERTs so that a short vector ends the case before the loops below index past
        // its end. Each channel's index must also equal its position.
        ASSERT_EQ(size_t(c.mcs), mem.getMemMC().size());
        for (int i = 0; i < c.mcs; ++i) {
            ASSERT_EQ(size_t(c.channels), mem.getMemMC()[i].channels.size());
            for (int j = 0; j < c.channels; ++j) {
                ASSERT_EQ(size_t(c.slots), mem.getMemMC()[i].channels[j].slots.size());
                EXPECT_EQ(j, mem.getMemMC()[i].channels[j].index);
            }
        }
        // No register tables: nothing is ever found, so no MXB is present either.
        ASSERT_EQ(c.mxbRecords, mem.getMemMXB().size());
        for (const MemMXB& b : mem.getMemMXB()) {
            EXPECT_FALSE(b.present);
            EXPECT_TRUE(b.channels.empty());
        }
    }
}

// qrv has 4 controllers, each with 2 channels of 2 slots, which gives the 16 slots counted below.
TEST(MemModel, SlotIdsCarryPackageControllerChannelSlot) {
    SimMemMachine m(simProfileNamed("qrv"));
    m.cpu->pkgNum = 1;  // the model of package 1
    MEM& mem = m.build();
    EXPECT_EQ(16u, [&] {
        unsigned n = 0;
        for (auto& mc : mem.getMemMC())
            for (auto& ch : mc.channels) n += unsigned(ch.slots.size());
        return n;
    }());
    // Each hex digit of an ID is one level, package first. Package 1, controller 3, channel 1,
    // slot 1 gives 0x1311.
    EXPECT_EQ(0x1311u, mem.getMemMC()[3].channels[1].slots[1].id);
    EXPECT_EQ(0x1000u, mem.getMemMC()[0].channels[0].slots[0].id);
    EXPECT_EQ(0x1210u, mem.getMemMC()[2].channels[1].slots[0].id);
}

// Nordale with the window of controller 0 at 0xFB45000: every other DIMM register reads nothing.
constexpr uint64_t kWindow = 0xFB45000;

// Raw values for the MTR and temperature status registers of controller 0, channel 0, slot 0.
struct Slot0Registers {
    uint32_t mtr;
    uint32_t status;
};

// Base register 0x1F and controller 0's BAR 0x12345 give kWindow. Only controller 0's BAR is set,
// so the other controllers have no window. With memoryScriptedOnly set, unscripted addresses read
// nothing, so no other slot finds a DIMM.
SimMemMachine& scriptNordale(SimMemMachine& m) {
    unsigned bus0 = m.cpu->getBusNo(0);
    m.msr.pci[{0, bus0, 0, 1, 0xD0}] = 0x1F;
    m.msr.pci[{0, bus0, 0, 1, 0xD8}] = 0x12345;
    m.msr.memoryScriptedOnly = true;
    return m;
}

TEST(MemModel, DetectionFromMtrBitAndTemperature) {
    struct Case {
        const char* name;
        Slot0Registers regs;
        bool present, persistent;
    };
    // When MTR bit 15 is set, a temperature of 0, 85 or 255 in bits 7:0 rejects the slot. When bit
    // 15 is clear, a valid temperature marks a persistent DIMM. 0x7FFF has bit 15 clear even
    // though every lower bit is set. 0x1C00002D reads as 0x2D, which is 45.
    const Case cases[] = {
        {"DIMM at 45", {0x8000, 45}, true, false},
        {"DIMM at 85 is absent", {0x8000, 85}, false, false},
        {"DIMM at 0 is absent", {0x8000, 0}, false, false},
        {"DIMM at 255 is absent", {0x8000, 255}, false, false},
        {"no MTR bit, valid temperature: persistent", {0x0000, 40}, true, true},
        {"no MTR bit, 0: empty", {0x0000, 0}, false, false},
        {"no MTR bit, 255: empty", {0x0000, 255}, false, false},
        {"no MTR bit, 85: empty", {0x7FFF, 85}, false, false},
        {"temperature from bits 7:0 only", {0x8000, 0x1C00002D}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimMemMachine m(simProfileNamed("ndl"));
        scriptNordale(m);
        m.msr.memory[kWindow + 0x2080C] = c.regs.mtr;
        m.msr.memory[kWindow + 0x224D4] = c.regs.status;
        MEM& mem = m.build();
        const MemMC& mc0 = mem.getMemMC()[0];
        EXPECT_EQ(c.present, mc0.channels[0].slots[0].present);
        EXPECT_EQ(c.persistent, mc0.channels[0].slots[0].persistent);
        // Presence rolls up from the one slot to its channel, its controller, and a DIMM count of
        // 1 or 0.
        EXPECT_EQ(c.present, mc0.channels[0].present);
        EXPECT_EQ(c.present, mc0.present);
        EXPECT_EQ(c.present ? 1 : 0, mem.getDimmCount());
        // The other controllers' windows are unset: nothing there is ever present.
        for (int i = 1; i < 4; ++i) EXPECT_FALSE(mem.getMemMC()[i].present);
    }
}

TEST(MemModel, ChannelAndControllerPresenceFollowTheirSlots) {
    SimMemMachine m(simProfileNamed("ndl"));
    scriptNordale(m);
    // Each offset is a slot register plus the 0x4000 channel stride, so all three writes land in
    // channel 1. Slot 1 has its MTR clear and a temperature of 52, which makes it the persistent
    // DIMM.
    m.msr.memory[kWindow + 0x2080C + 0x4000] = 0;   // channel 1 slot 0: MTR clear
    m.msr.memory[kWindow + 0x22430 + 0x4000] = 52;  // channel 1 slot 1 (below slot 0): persistent
    m.msr.memory[kWindow + 0x20810 + 0x4000] = 0;
    MEM& mem = m.build();
    const MemMC& mc0 = mem.getMemMC()[0];
    // Channel 0 is left unscripted and reads nothing, so only channel 1 carries presence up to the
    // controller.
    EXPECT_FALSE(mc0.channels[0].present);
    EXPECT_TRUE(mc0.channels[1].present);
    EXPECT_FALSE(mc0.channels[1].slots[0].present);
    EXPECT_TRUE(mc0.channels[1].slots[1].present);
    EXPECT_TRUE(mc0.channels[1].slots[1].persistent);
    EXPECT_TRUE(mc0.present);
    EXPECT_EQ(1, mem.getDimmCount());
}

TEST(MemModel, SimulatedServersShowTheirProfileDimms) {
    for (const char* name : {"cvt", "ndl", "qrv", "umb"}) {
        SCOPED_TRACE(name);
        SimMemMachine m(simProfileNamed(name));
        MEM& mem = m.build();
        const SimProfile& p = m.server().profile();
        EXPECT_EQ(int(p.dimms.size()), mem.getDimmCount());
        for (const SimDimm& d : p.dimms) {
            const MemSlot& s = mem.getMemMC()[d.controller].channels[d.channel].slots[d.slot];
            EXPECT_TRUE(s.present) << d.controller << d.channel << d.slot;
            EXPECT_EQ(d.persistent, s.persistent);
            // The model reports whole degrees. Adding 0.5 before truncating rounds the profile's
            // value to the nearest degree, so 41.6 becomes 42.
            EXPECT_EQ(uint32_t(d.temperature + 0.5),
                      mem.readDIMMTemp(int(d.controller), int(d.channel), int(d.slot)));
        }
        // Each of these profiles must show every one of its controllers present.
        for (const MemMC& mc : mem.getMemMC()) EXPECT_TRUE(mc.present);
    }
}

}  // namespace
