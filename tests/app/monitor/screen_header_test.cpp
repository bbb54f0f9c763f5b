#include <gtest/gtest.h>

#include "fixture_root.h"
#include "capture.h"
#include "cpu.h"
#include "cpuutil.h"
#include "osinfo.h"
#include "memutil.h"
#include "systemstats.h"
#include "zorcli_sim_fixture.h"

namespace {

// A front end on a simulated server whose memory totals come from a fixed meminfo file.
struct ScreenRun {
    explicit ScreenRun(const SimProfile& profile) : fe(profile) {
        writeFile(tmp / "meminfo", "MemTotal:        2097152 kB\nMemFree:          524288 kB\n");
        fe.model()->memStats(0)->setMeminfoPath(tmp / "meminfo");
        fe.cli.socketCount = fe.model()->packageCount();
        fe.cli.screenMode = true;
    }
    std::string show() {
        testing::internal::CaptureStdout();
        fe.cli.showScreenModeHeader();
        return capturedStdout();
    }
    FixtureRoot tmp;
    SimFrontEnd fe;
};

const std::string B = "\033[1m";
const std::string N = "\033[0m";

TEST(ScreenHeader, SummaryOfTwoPackages) {
    ScreenRun run(simSystemProfile("two_package"));
    ASSERT_TRUE(run.fe.initialized);
    // The host facts and the core counts depend on the machine the test runs on.
    OSInfo* host = run.fe.cli.hostInfo();
    CPU* cpu = run.fe.model()->cpuStats(0)->cpu();
    std::string cores = std::to_string(cpu->coreCount()) + "/" + std::to_string(cpu->threadCount());
    std::string package = "Varno Kestrel Gold 6148 CPU @ 2.40GHz (0x50654) CVT " + B + "Freq: " + N +
                          "2.4GHz " + B + "Turbo: " + N + "3.7GHz " + B + "#Cores: " + N + cores + " " + B +
                          "TDP: " + N + "150W " + B + "Max: " + N + "100C " + B + "#DIMMs: " + N + "6 \n";
    std::string summary = "\033[H" + B + "Varno(R) Zorvane 2.5.5\n" + N + B + "Host: " + N +
                          host->hostname() + " (" + host->hostip() + ") " + B + "OS: " + N + host->os() +
                          " " + B + "Kernel: " + N + host->sysname() + " " + host->kernel() + " \n" + B +
                          "CPU0: " + N + package + B + "CPU1: " + N + package + B + "BIOS: " + N +
                          "host:dmidecode, host:dmidecode " + B + "Memory(MB): " + N +
                          "2048 total, 512 free, 1536 used (75%)\n";
    // The screen is cleared once; every redraw starts at the top.
    EXPECT_EQ(run.show(), "\033[2J" + summary);
    EXPECT_EQ(run.show(), summary);
}

TEST(ScreenHeader, NothingOutsideScreenModeOnlyCursorWithoutHeading) {
    ScreenRun run(simSystemProfile("default"));
    run.fe.cli.screenMode = false;
    EXPECT_EQ(run.show(), "");
    run.fe.cli.screenMode = true;
    run.fe.cli.noHeading = true;
    EXPECT_EQ(run.show(), "\033[2J\033[H");
    EXPECT_EQ(run.show(), "\033[H");
}

// The brand loses every mark and every " Core", also inside a longer word; no package
// line at all without packages.
TEST(ScreenHeader, BrandCutAndNoPackages) {
    SimProfile profile = simSystemProfile("default");
    profile.brand = "Varno(R) Core(TM) i9(R) Corevette$0000%@ X(TM)";
    ScreenRun run(profile);
    std::string out = run.show();
    EXPECT_NE(out.find("CPU0: " + N + "Varno i9vette X (0x50654) "), std::string::npos) << out;
    run.fe.cli.socketCount = 0;
    out = run.show();
    EXPECT_EQ(out.find("CPU0"), std::string::npos) << out;
    // Title, host and BIOS lines only.
    size_t host = out.find(B + "Host: ");
    size_t bios = out.find(B + "BIOS: ");
    ASSERT_NE(host, std::string::npos);
    ASSERT_NE(bios, std::string::npos);
    EXPECT_EQ(out.find('\n', host) + 1, bios) << out;
}

// The nominal frequency is the non-turbo ratio times the bus clock; a sample part says so.
TEST(ScreenHeader, FrequencyAndSamplePart) {
    SimProfile profile = simSystemProfile("default");
    profile.baseRatio = 21;
    profile.engineeringSample = true;
    ScreenRun run(profile);
    std::string out = run.show();
    EXPECT_NE(out.find("(0x50654) CVT ES " + B + "Freq: " + N + "2.1GHz "), std::string::npos) << out;
}

}  // namespace
