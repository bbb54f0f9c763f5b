// The monitor's rows on prepared simulated servers: golden samples at every detail level,
// header and rows agreeing over every filter mask, format and level, utilisation at its
// limit, the thermal-log accounting, the monitor masks, memory events, persistent DIMMs, FPGA
// cards and the descriptors a sample opens.
//
// To regenerate the references on purpose, run
//     ZOR_UPDATE_GOLDEN=1 build/tests/test_app --gtest_filter='MonitorRowsGolden.*'
// and read the diff of tests/app/monitor/golden/ before committing it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chipset.h"
#include "cpu.h"
#include "cpuutil.h"
#include "golden_file.h"
#include "memutil.h"
#include "sim/sim_access_log.h"
#include "mon_capture.h"
#include "mon_server.h"
#include "monplan.h"
#include "systemstats.h"
#include "msr_numbers.h"

namespace {

// The columns of a line of the plan, in order (a wide plan has one line).
std::vector<int> planColumns(const MonPlan& plan) {
    std::vector<int> columns;
    for (const MonPlanCell& cell : plan.lead()) columns.push_back(cell.column);
    for (size_t g = 0; g < plan.groups().size() && (plan.wide() || g == 0); ++g)
        for (const MonPlanCell& cell : plan.groups()[g].cells) columns.push_back(cell.column);
    return columns;
}

std::string trimmed(const std::string& cell) {
    size_t from = cell.find_first_not_of(' ');
    size_t to = cell.find_last_not_of(" ,");
    return from == std::string::npos || to < from ? "" : cell.substr(from, to - from + 1);
}

void compareWithRowsGolden(const std::string& name, const std::string& actual) {
    compareWithGoldenFile(std::string(ZOR_SOURCE_DIR) + "/tests/app/monitor/golden/" + name, actual);
}

// Thread 0 busy, every other one idle.
double firstBusy(unsigned os) { return os == 0 ? 1.0 : 0.0; }

// Both threads of core 0 busy at different shares, only the second thread of core 1 (slot 1 of
// core c is OS processor c + 2 on two cores): a core row is its pair's, a thread row its own.
double pairsBusy(unsigned os) {
    const double share[] = {0.8, 0.0, 0.4, 0.5};
    return os < 4 ? share[os] : 0.0;
}

struct GoldenCase {
    const char* reference;
    SimProfile (*profile)();
    bool wide;
    double (*busy)(unsigned os);
};

SimProfile fpgaPmem() { return monProfileFile("fpga_pmem.profile"); }
SimProfile ndlTwoPackages() { return monProfileFile("ndl_two_package.profile"); }
SimProfile cvtWithoutSmt() { return monProfile("cvt", 1, 3, 1); }
// QRV, like NDL, adds a pair's IPC up for its core, so a thread row showing its core's differs.
SimProfile qrvTwoPairs() { return monProfile("qrv", 1, 2, 2); }

const GoldenCase kGolden[] = {
    {"fpga_pmem", fpgaPmem, false, firstBusy},
    {"ndl_two_package", ndlTwoPackages, false, firstBusy},
    {"cvt_smt_off", cvtWithoutSmt, false, firstBusy},
    {"qrv_pairs_busy", qrvTwoPairs, false, pairsBusy},
    {"fpga_pmem_wide", fpgaPmem, true, firstBusy},
    {"ndl_two_package_wide", ndlTwoPackages, true, firstBusy},
};

// One sample at each detail level (the wide format has one level), every group of the
// filter selected, each a scripted second after the one before: the header and the rows
// under it, every figure exact.
TEST(MonitorRowsGolden, FixedServersAtEveryDetailLevel) {
    for (const GoldenCase& c : kGolden) {
        SCOPED_TRACE(c.reference);
        MonServer s(c.profile());
        ASSERT_TRUE(s.ready);
        s.scriptBusy(c.busy);
        std::string text;
        for (uint32_t detail = 0; detail <= (c.wide ? 0u : 2u); ++detail) {
            s.apply({0x1ff, detail, c.wide, false});
            MonPlan plan(s.cli, c.wide);
            text += plan.header() + "\n";
            for (const std::string& line : s.sampleLines()) text += line + "\n";
        }
        compareWithRowsGolden(std::string(c.reference) + ".csv", text);
    }
}

// Whatever the mask, format and level: every line has the header's cells, each at the
// header's width.
TEST(MonitorRows, EveryMaskFormatAndLevelHasTheHeadersCells) {
    const struct {
        const char* name;
        SimProfile (*profile)();
    } servers[] = {{"fpga_pmem", fpgaPmem}, {"ndl_two_package", ndlTwoPackages}};
    for (const auto& server : servers) {
        MonServer s(server.profile());
        ASSERT_TRUE(s.ready);
        s.cli.runStop.setClockScale(0);
        for (int wide = 0; wide < 2; ++wide) {
            for (uint32_t detail = 0; detail <= (wide ? 0u : 2u); ++detail)
                for (uint32_t filter = 0; filter < 0x200; ++filter) {
                    SCOPED_TRACE(std::string(server.name) + " filter " + std::to_string(filter) + " detail " +
                                 std::to_string(detail) + (wide ? " wide" : " narrow"));
                    s.apply({filter, detail, wide != 0, filter % 3 == 0});
                    std::vector<std::string> header = csvCells(MonPlan(s.cli, wide != 0).header());
                    std::vector<std::string> rows = s.sampleLines(0);
                    if (wide) {
                        ASSERT_EQ(rows.size(), 1u);
                    }
                    for (const std::string& row : rows) {
                        std::vector<std::string> cells = csvCells(row);
                        ASSERT_EQ(cells.size(), header.size()) << row;
                        for (size_t k = 0; k < cells.size(); ++k)
                            ASSERT_EQ(cells[k].size(), header[k].size())
                                << k << ": " << header[k] << " / " << row;
                    }
                }
        }
    }
}

// The rows of one device kind and their cells, by column.
struct Row {
    std::map<int, std::string> cells;
    std::string at(int column) const {
        auto it = cells.find(column);
        return it == cells.end() ? "<none>" : it->second;
    }
};

std::vector<Row> rowsOf(MonServer& s, const std::string& device, double seconds = 0) {
    std::vector<int> columns = planColumns(MonPlan(s.cli, false));
    std::vector<Row> out;
    for (const std::string& line : s.sampleLines(seconds)) {
        std::vector<std::string> cells = csvCells(line);
        Row row;
        for (size_t k = 0; k < cells.size() && k < columns.size(); ++k)
            row.cells[columns[k]] = trimmed(cells[k]);
        if (row.at(MON_DEVICE).rfind(device, 0) == 0) out.push_back(row);
    }
    return out;
}

// Package and core log bits: ORed into the records, counted once per sample with log bits
// and held at 999, the hardware's low word cleared and its high word kept.
TEST(MonitorRows, ThermalLogAccountingOverManySamples) {
    MonServer s(monProfile("cvt", 1, 2, 2));
    ASSERT_TRUE(s.ready);
    s.apply({0x4, 1, false, false});
    CPU* cpu = s.lib.GetSystemStats()->cpuStats(0)->cpu();
    const unsigned pkgCpu = cpu->osThreadNum(0);
    const unsigned core1 = cpu->osThreadNum(2);  // slot 0 of core 1
    const uint64_t kHigh = 0xABCD00000000ULL;
    const uint64_t kLogBits = 0x202A;
    std::vector<Row> rows;
    for (int sample = 0; sample < 1001; ++sample) {
        // The throttle log on the first sample, the PROCHOT log on all the others; the
        // Pmax log once; core 1 logs a critical temperature on every other sample.
        uint64_t pkgLog = sample == 0 ? 0x2 : 0x8;
        if (sample == 5) pkgLog |= 1u << 13;
        s.sys.server.pokeMsr(pkgCpu, kPkgThermStatus, kHigh | pkgLog);
        s.sys.server.pokeMsr(core1, kCoreThermStatus, kHigh | (sample % 2 ? 0x20 : 0));
        rows = rowsOf(s, "CPU");
        ASSERT_EQ(rows.size(), 3u);
        for (unsigned cpuNumber : {pkgCpu, core1}) {
            const uint64_t reg =
                s.sys.server.peekMsr(cpuNumber, cpuNumber == pkgCpu ? kPkgThermStatus : kCoreThermStatus);
            EXPECT_EQ(reg & kLogBits, 0u) << sample;
            EXPECT_EQ(reg >> 32, kHigh >> 32) << sample;
        }
        if (sample == 2) {
            EXPECT_EQ(rows[0].at(MON_TLOG), "0x3");
            EXPECT_EQ(rows[0].at(MON_TL_COUNT), "3");
            EXPECT_EQ(rows[2].at(MON_TLOG), "0x4");
            EXPECT_EQ(rows[2].at(MON_TL_COUNT), "1");
            EXPECT_EQ(rows[1].at(MON_TLOG), "0x0");
            EXPECT_EQ(rows[1].at(MON_TL_COUNT), "0");
        }
    }
    EXPECT_EQ(rows[0].at(MON_TLOG), "0xb");
    EXPECT_EQ(rows[0].at(MON_TL_COUNT), "999");
    EXPECT_EQ(rows[2].at(MON_TLOG), "0x4");
    EXPECT_EQ(rows[2].at(MON_TL_COUNT), "500");
    EXPECT_EQ(s.cli.cpuData[0].thermLogCount, 999);
    EXPECT_EQ(s.cli.cpuData[0].cores[1].thermLogCount, 500);

    // Without the thermal group nothing is read, counted or cleared.
    s.apply({0x1, 1, false, false});
    s.sys.server.pokeMsr(pkgCpu, kPkgThermStatus, kHigh | 0x2);
    rowsOf(s, "CPU");
    EXPECT_EQ(s.sys.server.peekMsr(pkgCpu, kPkgThermStatus) & kLogBits, 0x2u);
}

// Utilisation a little over 99 percent (two counters read apart) shows as 100 in the package,
// core and thread rows; 99 itself and below show as they are. The busy share stops at 1, so the
// reference cycles of a one-second interval are set by hand, in hundredths of a percent.
TEST(MonitorRows, UtilisationAbove99ShowsAs100) {
    const struct {
        uint64_t hundredths;
        const char* shown;
    } cases[] = {{9850, "98.50"},  {9900, "99.00"},   {9901, "100.00"},
                 {9960, "100.00"}, {10000, "100.00"}, {10030, "100.00"}};
    const SimProfile profile = monProfile("cvt", 1, 1, 1);
    MonServer s(profile);  // idle: only what is set below counts
    ASSERT_TRUE(s.ready);
    s.apply({0x1, 2, false, false});
    const unsigned os = s.lib.GetSystemStats()->cpuStats(0)->cpu()->osThreadNum(0);
    const uint64_t ticksPerSecond = uint64_t(profile.baseRatio * SimCpuLive::kReferenceHz);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hundredths);
        // Both reference counters the utilisation may be taken from.
        for (unsigned msr : {kMperf, kFixedCtr2})
            s.sys.server.pokeMsr(os, msr,
                                 s.sys.server.peekMsr(os, msr) + ticksPerSecond / 10000 * c.hundredths);
        std::vector<Row> rows = rowsOf(s, "CPU", 1.0);
        ASSERT_EQ(rows.size(), 3u);  // package, core, thread
        for (const Row& r : rows) EXPECT_EQ(r.at(MON_UTIL), c.shown) << r.at(MON_COR) << "/" << r.at(MON_THR);
    }
}

// -moncpu, -monmem, -moncore and -monfpga: bits beyond what the server has are ignored.
TEST(MonitorRows, MasksSelectPackagesCoresAndCards) {
    MonServer s(ndlTwoPackages());
    ASSERT_TRUE(s.ready);
    s.apply({0x19f, 2, false, false});
    s.cli.monCPUMask = 0x6;  // package 1, and a package 2 the server does not have
    s.cli.monMEMMask = 0x1;
    s.cli.monCoreMask = 0x1;
    std::vector<Row> cpu = rowsOf(s, "CPU");
    ASSERT_EQ(cpu.size(), 4u);  // package row, core 0, its two thread slots
    for (const Row& r : cpu) EXPECT_EQ(r.at(MON_DEVICE), "CPU1");
    EXPECT_EQ(cpu[1].at(MON_COR), "0");
    EXPECT_EQ(cpu[1].at(MON_THR), "-");
    EXPECT_EQ(cpu[3].at(MON_THR), "1");
    std::vector<Row> mem = rowsOf(s, "MEM");
    ASSERT_FALSE(mem.empty());
    for (const Row& r : mem) EXPECT_EQ(r.at(MON_DEVICE), "MEM0");
    EXPECT_EQ(rowsOf(s, "PCH").size(), 1u);

    s.cli.monCPUMask = 0x4;
    s.cli.monMEMMask = 0x4;
    EXPECT_TRUE(rowsOf(s, "CPU").empty());
    EXPECT_TRUE(rowsOf(s, "MEM").empty());
}

TEST(MonitorRows, FpgaRowsForSelectedCardsOnlyOnAnFpgaPlatform) {
    MonServer s(fpgaPmem());
    ASSERT_TRUE(s.ready);
    ASSERT_TRUE(s.cli.fpgaPresent);
    ASSERT_EQ(s.cli.devices.size(), 1u);
    s.apply({0x100, 0, false, false});
    std::vector<Row> rows = rowsOf(s, "");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(MON_DEVICE), "FPGA0");
    EXPECT_EQ(rows[0].at(MON_TEMP), "45");
    EXPECT_EQ(rows[0].at(MON_POWER), "25.00");
    s.cli.monFPGAMask = 0x2;
    EXPECT_TRUE(rowsOf(s, "").empty());
    s.cli.monFPGAMask = 0x1;
    s.cli.fpgaPresent = false;
    EXPECT_TRUE(rowsOf(s, "").empty());
}

// A card whose telemetry cannot be read says so and shows 0 and 0.00.
TEST(MonitorRows, FailingFpgaCardShowsZero) {
    MonServer s(fpgaPmem());
    ASSERT_TRUE(s.ready);
    s.apply({0x100, 0, false, false});
    s.cli.devices[0].devicePath = "/nonexistent/fpga9";
    testing::internal::CaptureStdout();
    std::vector<Row> rows = rowsOf(s, "FPGA");
    std::string out = capturedStdout();
    EXPECT_NE(out.find("Failed getting FPGA data."), std::string::npos) << out;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(MON_TEMP), "0");
    EXPECT_EQ(rows[0].at(MON_POWER), "0.00");
}

// Moves a DIMM's three thresholds out of reach and clears its sticky events: the register
// is found by the access the memory model makes to read the thresholds.
void raiseThresholdsAndClear(MonServer& s, int mc, int ch, int slot) {
    MEMUtil* util = s.lib.GetSystemStats()->memStats(0);
    const uint64_t mark = s.sys.server.log().total();
    util->dimmThreshold(0, mc, ch, slot);
    for (const SimAccessEntry& e : s.sys.server.log().entries()) {
        if (e.sequence < mark || e.write) continue;
        if (e.space == SimSpace::Pci) {
            s.sys.server.pokePci(e.segment, e.bus, e.device, e.function, unsigned(e.address), 0xFFFFFF);
            continue;
        }
        // Through the memory-mapped configuration window: bus, device, function, offset.
        const uint64_t at = e.address - s.lib.GetSystemStats()->getChipset(0)->getMMCfgBaseAddr();
        s.sys.server.pokePci(0, unsigned(at >> 20) & 0xFF, unsigned(at >> 15) & 0x1F,
                             unsigned(at >> 12) & 0x7, unsigned(at & 0xFFF), 0xFFFFFF);
    }
    util->clearTLog(mc, ch, slot);
    EXPECT_EQ(util->dimmTempAsserted(0, mc, ch, slot), 0u);
}

// Channel rows name the package-wide channel; a DIMM row its slot; the persistent DIMM's
// figures reach its channel and package; TLog holds every event seen since the start.
TEST(MonitorRows, MemoryRowsPersistentDimmAndEvents) {
    SimProfile p = fpgaPmem();
    // The DIMM of controller 1, channel 1 runs hot: over the low (80) and mid (85)
    // thresholds.
    for (SimDimm& d : p.dimms)
        if (d.controller == 1 && d.channel == 1) d.temperature = 86;
    MonServer s(p);
    ASSERT_TRUE(s.ready);
    s.apply({0x70, 2, false, false});
    std::vector<Row> rows = rowsOf(s, "MEM");
    ASSERT_EQ(rows.size(), 1u + 6 + 7);
    const Row& pkg = rows[0];
    EXPECT_EQ(pkg.at(MON_TEMP), "86");
    EXPECT_EQ(pkg.at(MON_TLOG), "0x3");
    EXPECT_NE(pkg.at(MON_P_CTEMP), "-");
    EXPECT_NE(pkg.at(MON_P_POWER), "-");
    auto find = [&rows](const std::string& ch, const std::string& slot) {
        for (const Row& r : rows)
            if (r.at(MON_CH) == ch && r.at(MON_SL) == slot) return r;
        return Row();
    };
    Row ch3 = find("3", "-"), pmem = find("3", "1"), dram = find("3", "0"), ch4 = find("4", "-");
    EXPECT_EQ(ch3.at(MON_MC), "1");
    EXPECT_EQ(ch4.at(MON_TEMP), "86");
    EXPECT_EQ(ch4.at(MON_TLOG), "0x3");
    EXPECT_EQ(ch3.at(MON_TLOG), "0x0");
    // The persistent DIMM's figures in its row, its channel's and the package's.
    for (int column : {MON_P_CTEMP, MON_P_MTEMP, MON_P_POWER, MON_P_12PWR, MON_P_1_2PWR}) {
        EXPECT_NE(pmem.at(column), "-") << column;
        EXPECT_EQ(ch3.at(column), pmem.at(column)) << column;
        EXPECT_EQ(pkg.at(column), pmem.at(column)) << column;
        EXPECT_EQ(dram.at(column), "-") << column;
    }
    EXPECT_EQ(pmem.at(MON_READ), "-");
    EXPECT_NE(ch3.at(MON_READ), "-");

    // The hot DIMM's events stay in the rows once the hardware no longer shows them.
    raiseThresholdsAndClear(s, 1, 1, 0);
    rows = rowsOf(s, "MEM");
    EXPECT_EQ(rows[0].at(MON_TLOG), "0x3");
}

// A persistent DIMM below 0 degrees: its row shows the negative temperatures (sign bit of
// the health words), its channel's and package's highest stay at their start of 0, so
// those cells are empty.
TEST(MonitorRows, NegativePersistentTemperatureShowsOnlyInItsRow) {
    SimProfile p = fpgaPmem();
    for (SimDimm& d : p.dimms)
        if (d.persistent) d.temperature = -25;
    MonServer s(p);
    ASSERT_TRUE(s.ready);
    s.apply({0x50, 2, false, false});
    std::vector<Row> rows = rowsOf(s, "MEM");
    ASSERT_FALSE(rows.empty());
    bool seen = false;
    for (const Row& r : rows) {
        if (r.at(MON_SL) == "-") {
            EXPECT_EQ(r.at(MON_P_CTEMP), "-") << r.at(MON_CH);
            EXPECT_EQ(r.at(MON_P_MTEMP), "-") << r.at(MON_CH);
        } else if (r.at(MON_P_MTEMP) != "-") {
            seen = true;
            EXPECT_EQ(r.at(MON_P_MTEMP).rfind("-2", 0), 0u) << r.at(MON_P_MTEMP);  // about -25
            EXPECT_EQ(r.at(MON_P_CTEMP).rfind("-1", 0), 0u) << r.at(MON_P_CTEMP);  // 6 above it
            EXPECT_NE(r.at(MON_P_POWER), "-");
        }
    }
    EXPECT_TRUE(seen);
}

size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// A persistent DIMM's device is open only within a sample, also when it cannot be read; a
// device that cannot be opened is named on standard output at every sample and leaves its
// slot without persistent-memory figures.
TEST(MonitorRows, PersistentDimmDevicesAreClosedAfterEverySample) {
    MonServer s(fpgaPmem());
    ASSERT_TRUE(s.ready);
    s.apply({0x50, 2, false, false});
    s.sampleLines(0);
    const size_t before = openDescriptors();
    for (int i = 0; i < 20; ++i) s.sampleLines(0);
    EXPECT_EQ(openDescriptors(), before);

    // Failing health command: its figures stay empty; the power command still answers.
    s.sys.server.faults().set("nvdimm-status:8.0");
    testing::internal::CaptureStdout();
    std::vector<Row> rows = rowsOf(s, "MEM");
    EXPECT_NE(capturedStdout().find("NV_GetLogPageSmartHealthInfo error: "), std::string::npos);
    EXPECT_EQ(rows[0].at(MON_P_CTEMP), "-");
    EXPECT_NE(rows[0].at(MON_P_POWER), "-");
    EXPECT_EQ(openDescriptors(), before);
    s.sys.server.faults().clear();

    const std::string node = s.dimms.devRoot() + "nmem0";
    ASSERT_EQ(unlink(node.c_str()), 0);
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        rows = rowsOf(s, "MEM");
        EXPECT_EQ(capturedStdout(), "Cannot open pmem device " + node + "\n");
        EXPECT_EQ(rows[0].at(MON_P_CTEMP), "-");
        EXPECT_EQ(rows[0].at(MON_P_POWER), "-");
        EXPECT_NE(rows[0].at(MON_TEMP), "-");
    }
    EXPECT_EQ(openDescriptors(), before);
}

// An interval longer than one sleep is slept in pieces, all of it; a stop ends it.
TEST(MonitorRows, IntervalSleptInPieces) {
    MonServer s(monProfile("cvt", 1, 1, 1));
    ASSERT_TRUE(s.ready);
    const uint64_t before = s.cli.runStop.requestedSleepMicros();
    s.cli.interval = 5ULL * 3600 * 1000000 + 7;
    EXPECT_FALSE(s.monitor->sleepInterval());
    EXPECT_EQ(s.cli.runStop.requestedSleepMicros() - before, s.cli.interval);
    s.cli.interval = 0;
    EXPECT_FALSE(s.monitor->sleepInterval());
    s.cli.runStop.request(0);
    EXPECT_TRUE(s.monitor->sleepInterval());
    // Never started: nothing to wait for.
    EXPECT_EQ(s.monitor->waitForDone(), 0);
}

// Timestamps fill the 24-character column.
TEST(MonitorRows, TimestampText) {
    const std::string text = ZORMon::timestampText();
    ASSERT_EQ(text.size(), 24u) << text;
    EXPECT_EQ(text[2], '/');
    EXPECT_EQ(text[8], ' ');
    EXPECT_EQ(text[17], '.');
}

}  // namespace
