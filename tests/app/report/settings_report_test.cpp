// The test settings report: its whole block with the default settings, the rows that only
// an FPGA platform shows, and the values the options change.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "fixture_root.h"
#include "report_text.h"
#include "zorcli.h"

namespace {

std::string settingsOf(ZORCli& cli) {
    // Only stdout is captured, so anything written only to the message log is missing from the
    // result.
    testing::internal::CaptureStdout();
    cli.showTestSettings();
    return capturedStdout();
}

TEST(SettingsReport, DefaultBlock) {
    ZORCli cli;
    const std::string expected =
        ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> ZOR Current Settings:          <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<\n"
        "CPU Test Selected:                   0\n"
        "MEM Test Selected:                   0\n"
        "CPU Mask:                            0xFFFF\n"
        "CPU Core Mask:                       0xFFFFFFFFFFFFFFFF\n"
        "CPU Thread Mask:                     0xFF\n"
        "MEM Mask:                            0xFFFF\n"
        "MEM Core Mask:                       0xFFFFFFFFFFFFFFFF\n"
        "MEM Thread Mask:                     0xFF\n"
        "Core Power Level:                    100\n"
        "Memory Power Level:                  100\n"
        "Turbo Enabled:                       No\n"
        "AVX Test Level:                      1\n"
        "Pmax Pre-sync:                       5000 ms\n"
        "Pmax Post-sync:                      3000 ms\n"
        "Pmax Idle:                           2000 ms\n"
        "Run Time:                            0 (Forever)\n"
        "ZOR Mon CPU Mask:                    0xFFFFFFFF\n"
        "ZOR Mon Core Mask:                   0xFFFFFFFFFFFFFFFF\n"
        "ZOR Mon MEM Mask:                    0xFFFFFFFF\n"
        "ZOR Mon Filter Mask:                 0x1F\n"
        "ZOR Mon Update Interval:             1000000 usec\n"
        "ZOR Mon Long Level:                  0\n"
        "ZOR Mon Timestamp:                   No\n"
        "Log Enabled:                         No\n"
        "Log Directory:                       /root/zor/log\n"
        "Log File Prefix:                     <timestamp>\n"
        "Log Message File:                    <timestamp>_zormsg.txt\n"
        "Log Monitor File:                    <timestamp>_zormon.txt\n"
        "CSV Enabled:                         No\n"
        "ZOR Driver Loaded:                   No\n"
        "\n";
    const std::string out = settingsOf(cli);
    EXPECT_EQ(expected, out);
    const std::vector<std::string> lines = reportLines(out);
    // The lines are the banner, 30 value rows, and an empty last line. reportLines yields that
    // empty line because the block ends with a blank line.
    EXPECT_EQ(32u, lines.size());
    // 33 marks, a 32-character padded title and 33 marks give 98 characters.
    EXPECT_EQ(98u, lines[0].size());
}

TEST(SettingsReport, FpgaPlatformAddsItsFourRowsInPlace) {
    ZORCli cli;
    cli.fpgaPresent = true;
    cli.ft = 1;
    cli.fpgaMask = 0x3;
    cli.fp = 70;
    cli.monFPGAMask = 0x1;
    const std::vector<std::string> lines = reportLines(settingsOf(cli));
    // The four FPGA rows come on top of the default 32 lines. Each one goes in at a fixed index
    // among the existing rows, not at the end.
    ASSERT_EQ(36u, lines.size());
    EXPECT_EQ("FPGA Test Selected:                  1", lines[3]);
    EXPECT_EQ("FPGA Mask:                           0x3", lines[10]);
    EXPECT_EQ("FPGA Power Level:                    70", lines[13]);
    EXPECT_EQ("ZOR Mon FPGA Mask:                   0x1", lines[23]);
}

TEST(SettingsReport, ValuesFollowTheSettings) {
    struct Case {
        const char* name;
        std::function<void(ZORCli&)> set;
        const char* label;
        const char* value;
    } cases[] = {
        // clang-format off
        {"run time in seconds", [](ZORCli& c) { c.runTime = 60; }, "Run Time:", "60 sec"},
        {"turbo option with value 0", [](ZORCli& c) { c.coreTurboOption = true, c.coreTurboVal = 0; },
         "Turbo Enabled:", "Yes"},
        {"log name", [](ZORCli& c) { c.logName = "run1"; }, "Log File Prefix:", "run1"},
        {"csv message log", [](ZORCli& c) { c.logName = "run1", c.csvEnabled = true; },
         "Log Message File:", "run1_zormsg.csv"},
        {"csv monitor log", [](ZORCli& c) { c.logName = "run1", c.csvEnabled = true; },
         "Log Monitor File:", "run1_zormon.csv"},
        {"negative Pmax time keeps its sign", [](ZORCli& c) { c.s1 = -5; }, "Pmax Pre-sync:", "-5 ms"},
        {"filter mask", [](ZORCli& c) { c.filterMask = 0x1ab; }, "ZOR Mon Filter Mask:", "0x1AB"},
        {"zero mask", [](ZORCli& c) { c.cpuMask = 0; }, "CPU Mask:", "0x0"},
        {"log directory as given", [](ZORCli& c) { c.logDir = "/tmp/%s %d"; },
         "Log Directory:", "/tmp/%s %d"},
        {"driver", [](ZORCli& c) { c.driverLoaded = true; }, "ZOR Driver Loaded:", "Yes"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own ZORCli, so one case's settings never show in another's block.
        ZORCli cli;
        c.set(cli);
        // reportValue returns "" when no line has the label, so a missing row fails here as well.
        EXPECT_EQ(c.value, reportValue(settingsOf(cli), c.label));
    }
}

TEST(SettingsReport, QuietModeWritesTheBlockToTheMessageLogOnly) {
    FixtureRoot root;
    ZORCli cli;
    cli.quietMode = true;
    cli.logEnabled = true;
    cli.msgLog.open(root.at("msg.txt"));
    // In quiet mode nothing reaches the console, yet the full 32-line block is still logged.
    EXPECT_EQ("", settingsOf(cli));
    cli.msgLog.close();
    std::ifstream log(root.at("msg.txt"));
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(32u, reportLines(text.str()).size());
    // Index 3 comes after the banner and the two test-selection rows.
    EXPECT_EQ("CPU Mask:                            0xFFFF", reportLines(text.str())[3]);
}

}  // namespace
