/*
 * Tests for SimServer, a simulated processor that serves MSR, PCI configuration and
 * physical-memory accesses from register and window definitions. Each test first defines registers
 * through defineMsr, definePci or defineWindow, then accesses them through read and write calls,
 * and checks the returned SimStatus, the stored value via peek, the access log and the recorded
 * undefined accesses. Fault injection, hooks and registered populators change what later accesses
 * return, so each test sets them up before the accesses it checks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sim/sim_populator.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_server.h"

namespace {

// Fills a SimProfile from a built-in profile name with the given processor count; tests here rely
// on "default" having at least processors 0 to 7.
SimProfile profileOf(const char* name, unsigned cpus = 8) {
    SimProfile p;
    simBuiltinProfile(name, cpus, &p);
    return p;
}

// Options with populating turned off, so the server holds only the registers each test defines,
// unlike the default options used in the populator test.
SimServer::Options bare() {
    SimServer::Options o;
    o.populate = false;
    return o;
}

class SimServerTest : public testing::Test {
protected:
    // Each test gets a fresh server, so register definitions, logs and injected faults never carry
    // over between tests.
    SimServer server{profileOf("default"), "", bare()};
};

TEST_F(SimServerTest, ScopesDecideWhichProcessorsShareACopy) {
    server.defineMsr(0x10, SimRegisterDef(SimScope::Thread));
    server.defineMsr(0x20, SimRegisterDef(SimScope::Core));
    server.defineMsr(0x30, SimRegisterDef(SimScope::Package));
    // The write goes through processor 1 only; the cases below show which other processors see the
    // same copy for each scope.
    for (unsigned msr : {0x10u, 0x20u, 0x30u}) ASSERT_EQ(server.writeMsr(1, msr, 0xAB), SimStatus::Ok);
    // Processor 5 is slot 1 of core 1, processor 2 another core of the same package.
    struct Case {
        unsigned msr, cpu;
        uint64_t expected;
    } cases[] = {
        // clang-format off
        {0x10, 1, 0xAB}, {0x10, 5, 0}, {0x10, 2, 0}, {0x20, 5, 0xAB},
        {0x20, 2, 0},    {0x30, 2, 0xAB}, {0x30, 7, 0xAB},
        // clang-format on
    };
    // v starts at a value no case expects, so a read that left it untouched would fail the
    // comparison.
    for (const auto& c : cases) {
        uint64_t v = 0xDEAD;
        ASSERT_EQ(server.readMsr(c.cpu, c.msr, &v), SimStatus::Ok);
        EXPECT_EQ(v, c.expected) << std::hex << "msr " << c.msr << " cpu " << c.cpu;
    }
}

// In "two_package", processors 0 and 1 are on package 0 and processor 2 on package 1, as the
// comments below state. otherPackage starts non-zero so that reading 0 proves the read stored a
// value.
TEST(SimServerPackages, PackageRegistersAreSeparatePerPackage) {
    SimServer server(profileOf("two_package"), "", bare());
    server.defineMsr(0x30, SimRegisterDef(SimScope::Package));
    ASSERT_EQ(server.writeMsr(0, 0x30, 7), SimStatus::Ok);
    uint64_t samePackage = 0, otherPackage = 1;
    server.readMsr(1, 0x30, &samePackage);   // core 1 of package 0
    server.readMsr(2, 0x30, &otherPackage);  // core 0 of package 1
    EXPECT_EQ(samePackage, 7u);
    EXPECT_EQ(otherPackage, 0u);
}

// The cases show the SimRegisterDef field order: scope, initial value, writable mask, reserved
// bits, write-1-to-clear bits, then write-0-to-clear bits. For example "status bits keep on 0"
// starts at 0xFF with a 0x0F writable mask: writing 0x05 sets the low nibble to 5, and the high
// nibble stays 0xF because writing 0 to clear-on-1 bits keeps them, giving 0xF5.
TEST_F(SimServerTest, WriteSemantics) {
    struct Case {
        const char* what;
        SimRegisterDef def;
        uint64_t written;
        SimStatus status;
        uint64_t stored;
    } cases[] = {
        {"plain", {SimScope::Thread, 0x1234}, 0xFFFF0000, SimStatus::Ok, 0xFFFF0000},
        {"read-only high byte", {SimScope::Thread, 0xAA00, 0x00FF}, 0x5566, SimStatus::Ok, 0xAA66},
        {"write 1 to clear", {SimScope::Thread, 0xF0, ~0ull, 0, 0xF0}, 0x30, SimStatus::Ok, 0xC0},
        {"write 0 to clear", {SimScope::Thread, 0xF0, ~0ull, 0, 0, 0xF0}, 0x30, SimStatus::Ok, 0x30},
        {"status bits keep on 0", {SimScope::Thread, 0xFF, 0x0F, 0, 0xF0}, 0x05, SimStatus::Ok, 0xF5},
        {"clearing needs no write mask", {SimScope::Thread, 0xF0, 0, 0, 0x10}, 0x1F, SimStatus::Ok, 0xE0},
        {"reserved bit faults",
         {SimScope::Thread, 0x1, ~0ull, 1ull << 63},
         1ull << 63,
         SimStatus::Fault,
         0x1},
    };
    // Each case gets its own MSR address, so one case's stored value cannot leak into the next.
    unsigned msr = 0x100;
    for (const auto& c : cases) {
        server.defineMsr(msr, c.def);
        // On the reserved-bit case the write faults and the stored value stays at its initial 0x1.
        EXPECT_EQ(server.writeMsr(3, msr, c.written), c.status) << c.what;
        EXPECT_EQ(server.peekMsr(3, msr), c.stored) << c.what;
        ++msr;
    }
}

// The undefined address faults on both read and write, and both accesses appear in the access log
// and in the server's undefined list.
TEST_F(SimServerTest, UndefinedRegisterFailsAndIsRecorded) {
    uint64_t v = 0x77;
    EXPECT_EQ(server.readMsr(2, 0xBAD, &v), SimStatus::Fault);
    // A failed read leaves the caller's buffer as it was.
    EXPECT_EQ(v, 0x77u);
    EXPECT_EQ(server.writeMsr(3, 0xBAD, 1), SimStatus::Fault);
    auto log = server.log().entries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].undefined);
    EXPECT_FALSE(log[0].ok);
    EXPECT_EQ(log[0].address, 0xBADu);
    EXPECT_EQ(log[0].cpu, 2u);
    EXPECT_TRUE(log[1].write);
    // The undefined list keeps accesses in order, with write as 0 for the read and 1 for the
    // write.
    auto recorded = server.state().undefined();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].address, 0xBADu);
    EXPECT_EQ(recorded[0].write, 0u);
    EXPECT_EQ(recorded[1].write, 1u);
}

// The log records failed accesses too, such as a read on processor 9, which the 8-processor
// default profile lacks.
TEST_F(SimServerTest, AccessLogKeepsOrderAndValues) {
    server.defineMsr(0x199, SimRegisterDef(SimScope::Thread));
    server.writeMsr(4, 0x199, 0x2500);
    uint64_t v;
    server.readMsr(4, 0x199, &v);
    server.readMsr(9, 0x199, &v);  // no such processor
    auto log = server.log().entries();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].write && log[0].ok);
    EXPECT_EQ(log[0].value, 0x2500u);
    EXPECT_TRUE(!log[1].write && log[1].ok);
    EXPECT_EQ(log[1].value, 0x2500u);
    EXPECT_LT(log[0].sequence, log[1].sequence);
    EXPECT_FALSE(log[2].ok);
    EXPECT_EQ(log[2].cpu, 9u);
}

TEST_F(SimServerTest, InjectedFaults) {
    server.defineMsr(0x1A2, {SimScope::Package, 0x640000});
    server.defineMsr(0x1A0, SimRegisterDef(SimScope::Thread));
    std::string error;
    // Entries may be separated by commas or spaces. "msr-read:1a2@3" faults reads of 0x1A2 only on
    // processor 3, "msr-write:0x1a0" faults every write to 0x1A0, and "msr-device:6" makes
    // processor 6 report Missing for any MSR.
    ASSERT_TRUE(server.faults().parse("msr-read:1a2@3, msr-write:0x1a0 msr-device:6 mailbox-busy", &error))
        << error;
    uint64_t v = 0;
    EXPECT_EQ(server.readMsr(3, 0x1A2, &v), SimStatus::Fault);
    EXPECT_EQ(server.readMsr(2, 0x1A2, &v), SimStatus::Ok);
    // The read on processor 2 still returns the package register's initial value, so the injected
    // fault touches only processor 3.
    EXPECT_EQ(v, 0x640000u);
    EXPECT_EQ(server.writeMsr(0, 0x1A0, 1), SimStatus::Fault);
    EXPECT_EQ(server.readMsr(0, 0x1A0, &v), SimStatus::Ok);
    EXPECT_EQ(server.readMsr(6, 0x1A2, &v), SimStatus::Missing);
    EXPECT_EQ(server.writeMsr(6, 0x1A0, 1), SimStatus::Missing);
    EXPECT_TRUE(server.faults().has("mailbox-busy"));
    EXPECT_FALSE(server.faults().has("ioctl-fails"));
    for (const char* bad : {"msr-read:zz", "msr-device:x", "pci-read:0:1e", "device:", "device:zorsis",
                            "nvdimm-ioctl:8", "nvdimm-status:300.1"})
        EXPECT_FALSE(server.faults().parse(bad, &error)) << bad;
    // A mistyped word is refused, and named, rather than injecting nothing.
    for (const char* unknown : {"mailbox-bussy", "msr-reed:1a2", "ioctl-fails"}) {
        error.clear();
        // A valid entry before the unknown word does not make the whole string pass; parse fails
        // and the error names the word.
        EXPECT_FALSE(server.faults().parse(std::string("mailbox-busy,") + unknown, &error)) << unknown;
        EXPECT_EQ(error, std::string("unknown fault '") + unknown + "'");
    }
    EXPECT_TRUE(server.faults().parse("device:zorsys nvdimm-ioctl:8.0 nvdimm-status:8.3", &error)) << error;
    // clear removes every injected fault, so the read that failed on processor 3 now succeeds.
    server.faults().clear();
    EXPECT_EQ(server.readMsr(3, 0x1A2, &v), SimStatus::Ok);
}

TEST_F(SimServerTest, HooksGiveRegistersBehaviour) {
    // A mailbox: a write with the busy bit set runs the command, stores the answer in a data
    // register and clears busy; with the injected fault the mailbox stays busy.
    const unsigned data = 0x150, box = 0x151;
    server.defineMsr(data, SimRegisterDef(SimScope::Package));
    SimRegisterDef mailbox{SimScope::Package};
    // On a write, the hook copies the low byte into the data register and returns the written
    // value without bit 63 as the value to store. Under "mailbox-busy" it returns before changing
    // *value, and the test below expects bit 63 still set afterwards.
    mailbox.onWrite = [](SimServer& s, const SimRegRef& ref, uint64_t written, uint64_t* value) {
        if (s.faults().has("mailbox-busy")) return true;
        s.pokeMsr(ref.cpu, data, written & 0xFF);
        *value = written & ~(1ull << 63);
        return true;
    };
    server.defineMsr(box, mailbox);
    SimRegisterDef counter{SimScope::Thread};
    // The hook adds 1000 plus the reading processor to the value *value holds when the hook runs.
    // The stored value is 0, so a read on processor 2 returns 1002.
    counter.onRead = [](SimServer&, const SimRegRef& ref, uint64_t* value) {
        *value += 1000 + ref.cpu;
        return true;
    };
    server.defineMsr(0xE7, counter);

    ASSERT_EQ(server.writeMsr(0, box, 1ull << 63 | 0x42), SimStatus::Ok);
    EXPECT_EQ(server.peekMsr(0, box), 0x42u);
    // The data register is package-scoped, so the value written through processor 0 is seen
    // through processor 3.
    EXPECT_EQ(server.peekMsr(3, data), 0x42u);
    server.faults().set("mailbox-busy");
    ASSERT_EQ(server.writeMsr(0, box, 1ull << 63 | 0x43), SimStatus::Ok);
    EXPECT_EQ(server.peekMsr(0, box) >> 63, 1u);
    uint64_t v = 0;
    server.readMsr(2, 0xE7, &v);
    EXPECT_EQ(v, 1002u);
}

// Registered for every server this program builds, so it defines a register of its own
// rather than one that the real pieces define.
constexpr unsigned kTestPopulatorMsr = 0xC0DE00CE;

// Stores the profile's baseRatio in bits 8 to 15 of a package register.
void testPopulator(const SimProfile& profile, SimServer& server) {
    server.defineMsr(kTestPopulatorMsr, {SimScope::Package, uint64_t(profile.baseRatio) << 8});
}
// A namespace-scope SimPopulator registers the function under this name before the tests run.
SimPopulator registered("zz-test-platform-info", testPopulator);

TEST(SimServerPopulators, RegisteredPopulatorsDefineRegisters) {
    auto names = simPopulatorNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "zz-test-platform-info"), names.end());
    // This server uses the default options, unlike bare(), so registered populators run and define
    // kTestPopulatorMsr.
    SimServer server(profileOf("qrv"), "");
    uint64_t v = 0;
    ASSERT_EQ(server.readMsr(0, kTestPopulatorMsr, &v), SimStatus::Ok);
    // Checks that the "qrv" profile's baseRatio of 20 ends up in bits 8 to 15 of the register.
    EXPECT_EQ((v >> 8) & 0xFF, 20u);
}

// A register is defined only on a function defined before, as the populators' functions are
// once told: one on any other function would be reachable on a function the server's told
// functions lack.
TEST_F(SimServerTest, RegisterOnAnUndefinedFunctionEndsTheProcess) {
    server.definePciDevice(0, 0x16, 2, 1);
    server.definePci(0, 0x16, 2, 1, 0x80, SimRegisterDef(SimScope::Package));
    // Function 2.2 was never passed to definePciDevice, so definePci ends the process with this
    // message instead of adding the register.
    EXPECT_DEATH(server.definePci(0, 0x16, 2, 2, 0x80, SimRegisterDef(SimScope::Package)),
                 "register 0x80 defined on PCI function 0:16:2.2, which is not defined");
    EXPECT_DEATH(server.definePci(256, 0x16, 2, 1, 0x80, SimRegisterDef(SimScope::Package)),
                 "PCI function 256:16:2.1, which is not defined");
}

TEST_F(SimServerTest, PciConfigurationSpaceAndItsMmcfgAlias) {
    server.definePciDevice(0, 0x16, 2, 1);
    // Starts at 0xC3 with low nibble writable and bits 6 and 7 clear-on-1. Writing 0x45 gives low
    // nibble 5, clears bit 6 and keeps bit 7, so the register becomes 0x85.
    SimRegisterDef status{SimScope::Package, 0xC3, 0x0F, 0, 0xC0};
    server.definePci(0, 0x16, 2, 1, 0x80, status);
    uint32_t v = 0;
    // Function 2.2 was never defined, so any access to it reports Missing rather than Fault.
    EXPECT_EQ(server.readPci(0, 0x16, 2, 2, 0, &v), SimStatus::Missing);
    ASSERT_EQ(server.readPci(0, 0x16, 2, 1, 0x80, &v), SimStatus::Ok);
    EXPECT_EQ(v, 0xC3u);
    ASSERT_EQ(server.writePci(0, 0x16, 2, 1, 0x80, 0x45), SimStatus::Ok);
    EXPECT_EQ(server.peekPci(0, 0x16, 2, 1, 0x80), 0x85u);  // bit 6 cleared, low nibble written

    // The MMCFG window reaches the same registers: bus << 20 | device << 15 | function << 12.
    const uint64_t at = 0x80000000ull | 0x16ull << 20 | 2 << 15 | 1 << 12;
    uint32_t viaMemory = 0;
    ASSERT_EQ(server.readPhysical(at + 0x80, 4, &viaMemory), SimStatus::Ok);
    EXPECT_EQ(viaMemory, 0x85u);
    uint8_t byte = 0x84;  // clears bit 7, writes the low nibble
    ASSERT_EQ(server.writePhysical(at + 0x80, 1, &byte), SimStatus::Ok);
    EXPECT_EQ(server.peekPci(0, 0x16, 2, 1, 0x80), 0x04u);
    server.definePci(0, 0x16, 2, 1, 0x84, SimRegisterDef(SimScope::Package, 0xAABBCCDD));
    byte = 0x11;  // a one-byte write leaves the other lanes alone
    ASSERT_EQ(server.writePhysical(at + 0x86, 1, &byte), SimStatus::Ok);
    EXPECT_EQ(server.peekPci(0, 0x16, 2, 1, 0x84), 0xAA11CCDDu);
    // Bytes 0x82 and 0x83 are the high half of 0x00000004 (both zero), and bytes 0x84 and 0x85 are
    // DD and CC of the next register, so the little-endian result is 0xCCDD0000.
    ASSERT_EQ(server.readPci(0, 0x16, 2, 1, 0x82, &v), SimStatus::Ok);  // unaligned, across two registers
    EXPECT_EQ(v, 0xCCDD0000u);

    // An undefined register fails and is recorded, through either door, like an undefined MSR.
    uint32_t word = 0x11223344;
    v = 7;
    EXPECT_EQ(server.writePhysical(at + 0x100, 4, &word), SimStatus::Fault);
    EXPECT_EQ(server.writePci(0, 0x16, 2, 1, 0x100, word), SimStatus::Fault);
    EXPECT_EQ(server.readPci(0, 0x16, 2, 1, 0x101, &v), SimStatus::Fault);
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(server.log().entries().back().undefined);
    EXPECT_FALSE(server.log().entries().back().ok);
    unsigned recorded = 0;
    for (const auto& u : server.state().undefined())
        recorded += u.space == uint32_t(SimSpace::Pci) && u.address == 0x100;
    EXPECT_EQ(recorded, 2u);  // the read and the write

    // An absent function reads all ones through MMCFG, as on hardware.
    uint32_t absent = 0;
    ASSERT_EQ(server.readPhysical(0x80000000ull | 0x17ull << 20, 4, &absent), SimStatus::Ok);
    EXPECT_EQ(absent, 0xFFFFFFFFu);
    // Removing the function through the fault controls makes later accesses to it report Missing,
    // like a function that was never defined.
    server.faults().removePciDevice(0, 0x16, 2, 1);
    EXPECT_EQ(server.readPci(0, 0x16, 2, 1, 0x80, &v), SimStatus::Missing);
}

TEST_F(SimServerTest, PhysicalMemoryWindows) {
    // A plain window is 0x1000 bytes of storage starting at 0xFED00000, with no hooks.
    server.defineWindow(0xFED00000, {0x1000});
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(server.writePhysical(0xFED00005, 12, bytes), SimStatus::Ok);  // across two qwords
    uint8_t back[12] = {};
    ASSERT_EQ(server.readPhysical(0xFED00005, 12, back), SimStatus::Ok);
    EXPECT_EQ(memcmp(bytes, back, 12), 0);
    // Offsets 8 to 11 hold bytes[3] to bytes[6], which are 4, 5, 6 and 7, and read little-endian
    // as 0x07060504.
    EXPECT_EQ(server.peekPhysical(0xFED00008, 4), 0x07060504u);
    // 0xFFE plus 4 bytes ends at 0x1002, past the window's 0x1000 size, so the whole access is
    // Missing.
    EXPECT_EQ(server.readPhysical(0xFED00FFE, 4, back), SimStatus::Missing);  // runs past the end
    EXPECT_EQ(server.readPhysical(0x1000, 4, back), SimStatus::Missing);

    SimWindowDef thermal{0x100};
    // The read hook returns a value based only on the address and the access size, so only a
    // 2-byte read at the window base gets 0x1B4 and every other read gets 0.
    thermal.onRead = [](SimServer&, uint64_t address, unsigned size, uint64_t* value) {
        *value = address == 0xFE000000 && size == 2 ? 0x1B4 : 0;
        return true;
    };
    server.defineWindow(0xFE000000, thermal);
    uint16_t temperature = 0;
    ASSERT_EQ(server.readPhysical(0xFE000000, 2, &temperature), SimStatus::Ok);
    EXPECT_EQ(temperature, 0x1B4);
}

}  // namespace
