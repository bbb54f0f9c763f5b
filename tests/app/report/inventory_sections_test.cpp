// Inventory values that follow registers a run or the BIOS may change: PPIN control,
// configurable TDP level and lock, the turbo switch and each package's own CAPID4.
#include <gtest/gtest.h>

#include <string>

#include "mem.h"
#include "report_format.h"
#include "report_server.h"
#include "report_text.h"
#include "sim/sim_chipset.h"
#include "msr_numbers.h"

namespace {

// Register numbers the cases below write on a package's first thread to steer what its CPU section
// reports.
constexpr unsigned kPpinCtl = 0x4E, kConfigTdpControl = 0x64B;

// Each test gets its own two-package simulated server, so registers poked in one test never carry
// into another.
class InventorySections : public testing::Test {
protected:
    InventorySections() : server(reportProfile("ndl_two_package.profile")) {}

    // The section is printed anew on every call, so it always reflects the registers as they stand
    // at that moment.
    std::string cpuSection(unsigned pkg) {
        return server.capture([&] { server.cli.showCPUSection(pkg); });
    }
    std::string memSection(unsigned pkg) {
        return server.capture([&] { server.cli.showMEMSection(pkg); });
    }
    // The OS number of package pkg, core 0, thread 0: package-wide registers are poked and peeked
    // there.
    unsigned firstCpu(unsigned pkg) { return server.sys.server.profile().osNumber(pkg, 0, 0); }

    ReportServer server;
};

// PPIN shows only while its control enables it; the current configurable-TDP level and lock.
TEST_F(InventorySections, ValuesFollowTheirControlRegisters) {
    ASSERT_TRUE(server.ready);
    struct Case {
        unsigned pkg, msr;
        uint64_t value;
        const char* label;
        const char* text;
    } cases[] = {
        {1, kPpinCtl, 0x2, "CPU PPIN:", "0x5A17C0DE0606A601"},  // enabled
        {1, kPpinCtl, 0x3, "CPU PPIN:", "0x5A17C0DE0606A601"},  // enabled and locked
        {1, kPpinCtl, 0x0, "CPU PPIN:", "0x0000000000000000"},  // disabled: the number is not read
        {1, kPpinCtl, 0x1, "CPU PPIN:", "0x0000000000000000"},  // locked disabled
        {0, kConfigTdpControl, 0x0, "Current Config TDP Level:", "Nominal [Unlocked]"},
        {0, kConfigTdpControl, 0x80000000, "Current Config TDP Level:", "Nominal [Locked]"},
        {0, kConfigTdpControl, 0x1, "Current Config TDP Level:", "NominalLevel 1"},
        {0, kConfigTdpControl, 0x80000002, "Current Config TDP Level:", "NominalLevel 2"},
    };
    // Every case writes the whole control register before printing, so no case depends on the
    // value left by the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(c.value));
        server.sys.server.pokeMsr(firstCpu(c.pkg), c.msr, c.value);
        EXPECT_EQ(c.text, reportValue(cpuSection(c.pkg), c.label));
    }
}

TEST_F(InventorySections, TurboSwitchOfTheFirstCore) {
    ASSERT_TRUE(server.ready);
    // Before any poke, package 0 reports the switch as enabled.
    EXPECT_EQ("Enabled", reportValue(cpuSection(0), "Spurline:"));
    const uint64_t misc = server.sys.server.peekMsr(firstCpu(0), kMiscEnable);
    // Setting bit 38 of the misc-enable register turns the switch off on package 0 only; package 1
    // is left alone and still shows Enabled.
    server.sys.server.pokeMsr(firstCpu(0), kMiscEnable, misc | 1ull << 38);
    EXPECT_EQ("Disabled", reportValue(cpuSection(0), "Spurline:"));
    EXPECT_EQ("Enabled", reportValue(cpuSection(1), "Spurline:"));
}

TEST_F(InventorySections, EachPackageShowsItsOwnCapid4) {
    ASSERT_TRUE(server.ready);
    // The profile locates package 1's uncore segment and bus, so the write reaches that package's
    // CAPID4 and not package 0's.
    const SimProfile& p = server.sys.server.profile();
    // CAPID4 (offset 0x94) of package 1 only: DRAM power meter and RAPL off, voltage override off.
    server.sys.server.pokePci(SimChipset::uncoreSegment(p, 1), SimChipset::uncoreBus(p, 1, 1), 30, 3, 0x94,
                              0xC0000200u);
    // Package 0 keeps its default CAPID4, so all three flags read 0 there.
    EXPECT_EQ("0", reportValue(memSection(0), "DRAM Power Meter Disabled:"));
    EXPECT_EQ("0", reportValue(memSection(0), "DRAM RAPL Disabled:"));
    EXPECT_EQ("0", reportValue(cpuSection(0), "OVOLT_OVRD Disabled:"));
    // With 0xC0000200 written on package 1, the two memory flags and the CPU flag each read 1, and
    // the raw word is shown as is.
    EXPECT_EQ("1", reportValue(memSection(1), "DRAM Power Meter Disabled:"));
    EXPECT_EQ("1", reportValue(memSection(1), "DRAM RAPL Disabled:"));
    EXPECT_EQ("1", reportValue(cpuSection(1), "OVOLT_OVRD Disabled:"));
    EXPECT_EQ("0xC0000200", reportValue(cpuSection(1), "CAPID4:"));
}

TEST_F(InventorySections, PersistentDimmWithoutItsNodeGetsItsLineOnly) {
    ASSERT_TRUE(server.ready);
    // A reference into the live memory model, so changing the flag below changes what the next
    // section prints.
    MemSlot& slot = server.lib.GetSystemStats()->memStats(0)->mem()->getMemMC()[0].channels[0].slots[1];
    ASSERT_TRUE(slot.hasNvDevice);
    EXPECT_NE(std::string::npos, memSection(0).find("_ NVDIMM Info: _"));
    // Without a device the NVDIMM block disappears, yet the slot's three thresholds are still
    // listed.
    slot.hasNvDevice = false;
    const std::string out = memSection(0);
    EXPECT_EQ(std::string::npos, out.find("_ NVDIMM Info: _"));
    EXPECT_EQ("tempLo: 80 C, tempMid: 85 C, tempHi: 90 C", reportValue(out, "  MC 0, Chnl 0, Slot 1:"));
}

TEST_F(InventorySections, FpgaCardsInListOrder) {
    ASSERT_TRUE(server.ready);
    // Two cards: info[3] and info[4] print as upper-case hex without leading zeros, joined by a
    // colon, so 0x9C4 and 0xFFFFFFFF give 9C4:FFFFFFFF.
    server.cli.devices.resize(2);
    server.cli.devices[0].info[3] = 0xBCC0;
    server.cli.devices[0].info[4] = 0x1;
    server.cli.devices[1].info[3] = 0x9C4;
    server.cli.devices[1].info[4] = 0xFFFFFFFF;
    EXPECT_EQ(report::banner(" FPGA: ") + report::valueLine("FPGA_0 Device ID:", "BCC0:1") +
                  report::valueLine("FPGA_1 Device ID:", "9C4:FFFFFFFF") + "\n",
              server.capture([this] { server.cli.showFPGASection(); }));
    // With no cards only the banner and a blank line remain.
    server.cli.devices.clear();
    EXPECT_EQ(report::banner(" FPGA: ") + "\n", server.capture([this] { server.cli.showFPGASection(); }));
}

}  // namespace

namespace {

// Every built-in server the program accepts answers every register the inventory reads.
TEST(InventoryProfiles, EveryRegisterReadIsDefined) {
    // Every profile name except "unsupported" is expected to build a ready server.
    for (const std::string& name : simProfileNames()) {
        if (name == "unsupported") continue;
        SCOPED_TRACE(name);
        ReportServer server(simSystemProfile(name));
        ASSERT_TRUE(server.ready);
        // Debug mode is on, so the check also covers the inventory as printed in that mode.
        server.cli.debugMode = true;
        // Clearing the log first leaves only the accesses made by this inventory run.
        server.sys.server.log().clear();
        const std::string out = server.inventory();
        for (const SimAccessEntry& e : server.sys.server.log().entries()) {
            // Each access must succeed and hit a defined register; the message names the space and
            // location of any that does not.
            EXPECT_TRUE(e.ok && !e.undefined)
                << "space " << int(e.space) << " cpu " << e.cpu << " segment " << e.segment << " bus "
                << e.bus << " device " << e.device << " function " << e.function << " address 0x" << std::hex
                << e.address;
        }
        EXPECT_EQ(std::string::npos, out.find("error")) << out;
    }
}

}  // namespace
