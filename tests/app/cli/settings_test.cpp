/*
 * Checks the settings object's starting state: every default of a fresh object, which fields
 * setDefaults puts back and which it leaves alone, the empty package and core records, and the
 * static monitor column table. A global object also reads the column table during static
 * construction, so the test can show that its values are in place before main runs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zorcli.h"

namespace {

// Read during static construction, before main: the column table must already hold
// its values whatever order the start-up objects of the program are built in.
struct EarlyLook {
    // These hold the name of the first column and the width of the last, captured before main and
    // compared in MonitorColumnsAreCompleteBeforeMain.
    std::string firstName;
    int lastWidth;
    // A null name becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    EarlyLook()
        : firstName(ZORCli::m_monHdr[0].name ? ZORCli::m_monHdr[0].name : ""),
          lastWidth(ZORCli::m_monHdr[MON_HDR_COLUMNS - 1].width) {}
} earlyLook;

TEST(Settings, FreshObjectHoldsTheDefaults) {
    ZORCli z;
    // Every field is widened to uint64_t so that flags, counts, masks and signed values can share
    // one loop, and the field name is streamed on failure.
    struct Row {
        const char* field;
        uint64_t actual;
        uint64_t expected;
    } rows[] = {
        // clang-format off
        {"timestamp", z.timestamp, 0},        {"debugMode", z.debugMode, 0},
        {"stopRequested", z.stopRequested, 0}, {"csvEnabled", z.csvEnabled, 0},
        {"useQUIB", z.useQUIB, 0},            {"wideFormat", z.wideFormat, 0},
        {"noDash", z.noDash, 0},              {"screenMode", z.screenMode, 0},
        {"noAutoWrap", z.noAutoWrap, 0},      {"quietMode", z.quietMode, 0},
        {"fpgaPresent", z.fpgaPresent, 0},    {"systemInfoOnly", z.systemInfoOnly, 0},
        {"noClear", z.noClear, 0},            {"allcore", z.allcore, 0},
        {"driverLoaded", z.driverLoaded, 0},  {"logEnabled", z.logEnabled, 0},
        {"noHeading", z.noHeading, 0},        {"zormon", z.zormon, 0},
        {"generatorWanted", z.generatorWanted, 0},
        {"monCPUMask", z.monCPUMask, 0xffffffffULL},
        {"monCoreMask", z.monCoreMask, ~0ULL},
        {"monMEMMask", z.monMEMMask, 0xffffffffULL},
        {"monFPGAMask", z.monFPGAMask, 0xffff},
        {"filterMask", z.filterMask, 0x1f},   {"runTime", z.runTime, 0},
        {"interval", z.interval, 1000000},    {"longLevel", z.longLevel, 0},
        {"sampleIndex", z.sampleIndex, 0},    {"fpgaTestRan", z.fpgaTestRan, 0},
        {"norestore", z.norestore, 0},        {"coreTurboOption", z.coreTurboOption, 0},
        {"nopvp", z.nopvp, 0},                {"uncoreRatioOption", z.uncoreRatioOption, 0},
        {"coreTurboVal", uint64_t(z.coreTurboVal), 0},
        {"uncoreRatioVal", uint64_t(z.uncoreRatioVal), 0},
        {"avx", uint64_t(z.avx), 1},          {"s1", uint64_t(z.s1), 5000},
        {"s2", uint64_t(z.s2), 3000},         {"s0", uint64_t(z.s0), 2000},
        {"cpuMask", z.cpuMask, 0xffff},       {"memMask", z.memMask, 0xffff},
        {"fpgaMask", z.fpgaMask, 0xffff},     {"cpuCoreMask", z.cpuCoreMask, ~0ULL},
        {"memCoreMask", z.memCoreMask, ~0ULL}, {"cpuThreadMask", z.cpuThreadMask, 0xff},
        {"memThreadMask", z.memThreadMask, 0xff},
        {"cp", z.cp, 100},                    {"mp", z.mp, 100},
        {"fp", z.fp, 100},                    {"ct", z.ct, 0},
        {"mt", z.mt, 0},                      {"ft", z.ft, 0},
        {"socketCount", z.socketCount, 0},    {"ndlOrQrv", z.ndlOrQrv, 0},
        {"supportedGen", z.supportedGen, 0},  {"overclocked", z.overclocked, 0},
        // clang-format on
    };
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.field;
    // The string fields and containers are checked one by one, because they do not fit the integer
    // table.
    EXPECT_EQ(z.logDir, "/root/zor/log");
    EXPECT_EQ(z.logName, "");
    EXPECT_EQ(z.msgLogTag, "zormsg");
    EXPECT_EQ(z.monLogTag, "zormon");
    EXPECT_EQ(z.toolName, "");
    EXPECT_EQ(z.separator, "");
    EXPECT_EQ(z.emptyCell, "");
    EXPECT_TRUE(z.cpuData.empty());
    EXPECT_TRUE(z.cpuSamples.empty());
    EXPECT_TRUE(z.memSamples.empty());
    EXPECT_FALSE(z.msgLog.is_open());
    EXPECT_FALSE(z.monLog.is_open());
    EXPECT_TRUE(z.devices.empty());  // no FPGA card is listed before the run preparation
}

// setDefaults resets what the options and the run changed, and leaves the run's
// records and derived texts alone.
TEST(Settings, SetDefaultsResetsOnlyDefaultedFields) {
    ZORCli z;
    z.cp = 50;
    z.logDir = "/x";
    z.stopRequested = true;
    z.sampleIndex = 9;
    // From here on the fields are not defaults: setDefaults must leave toolName, separator,
    // socketCount, ndlOrQrv and cpuData as they were, while cp, logDir, stopRequested and
    // sampleIndex go back to their defaults.
    z.toolName = "ZOR";
    z.separator = ",";
    z.socketCount = 2;
    z.ndlOrQrv = true;
    z.cpuData.emplace_back(0);
    z.setDefaults();
    EXPECT_EQ(z.cp, 100u);
    EXPECT_EQ(z.logDir, "/root/zor/log");
    EXPECT_FALSE(z.stopRequested);
    EXPECT_EQ(z.sampleIndex, 0u);
    EXPECT_EQ(z.toolName, "ZOR");
    EXPECT_EQ(z.separator, ",");
    EXPECT_EQ(z.socketCount, 2u);
    EXPECT_TRUE(z.ndlOrQrv);
    // The one record pushed above is still there.
    EXPECT_EQ(z.cpuData.size(), 1u);
}

TEST(Settings, RecordsStartEmpty) {
    // The constructor argument becomes the record's index, and everything else starts as zero,
    // false, null or empty.
    CCPUData pkg(1);
    CCoreData core(3);
    EXPECT_EQ(pkg.index, 1u);
    EXPECT_TRUE(pkg.cores.empty());
    EXPECT_EQ(pkg.thermLog, 0u);
    EXPECT_EQ(pkg.thermLogCount, 0);
    EXPECT_FALSE(pkg.savedTurbo);
    EXPECT_EQ(pkg.savedUncoreRatio, 0);
    EXPECT_EQ(core.index, 3u);
    // Each core record holds two slots of kernel arguments and test buffers, and both slots must
    // start cleared.
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(core.kernelArgs[slot].segmentBase, 0u);
        EXPECT_EQ(core.kernelArgs[slot].roundAddress, 0u);
        EXPECT_EQ(core.kernelArgs[slot].aux, 0u);
        EXPECT_EQ(core.memTestBuf[slot], nullptr);
        EXPECT_EQ(core.memTestLen[slot], 0u);
        EXPECT_EQ(core.pmemTestBuf[slot], nullptr);
        EXPECT_EQ(core.pmemTestLen[slot], 0u);
    }
}

TEST(Settings, MonitorColumnsAreCompleteBeforeMain) {
    // The values captured during static construction must match the table as seen now, which shows
    // it was filled before main.
    EXPECT_EQ(earlyLook.firstName, "Timestamp");
    EXPECT_EQ(earlyLook.lastWidth, 8);
    // A sample of columns from across the table, with their names and widths.
    const struct {
        int index;
        const char* name;
        int width;
    } spots[] = {{0, "Timestamp", 24}, {1, "TSDLT", 6},    {13, "PC2", 6},     {17, "Temp", 5},
                 {24, "#TL", 3},       {25, "TMargin", 7}, {31, "NVLX-Rd", 8}, {37, "P-1.2Pwr", 8}};
    for (const auto& s : spots) {
        EXPECT_STREQ(ZORCli::m_monHdr[s.index].name, s.name);
        EXPECT_EQ(ZORCli::m_monHdr[s.index].width, s.width) << s.name;
    }
    // ASSERT_NE returns from the test on a null name, so the EXPECT_GT that follows never streams
    // a null pointer.
    for (const auto& column : ZORCli::m_monHdr) {
        ASSERT_NE(column.name, nullptr);
        EXPECT_GT(column.width, 0) << column.name;
    }
}

}  // namespace
