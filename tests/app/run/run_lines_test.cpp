// Run lines and snapshots: which lines each of -q, -mon and -scr keeps off the console and
// the log, the exact formats from fixed samples, and the snapshots' walks.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "capture.h"
#include "cpusamples.h"
#include "fixture_root.h"
#include "memsamples.h"
#include "run_line_format.h"
#include "sim_msr_trace.h"
#include "zorcli_sim_fixture.h"

namespace {

// What one call wrote to the console and the message log, and what it sampled and slept.
struct Written {
    std::string console;
    std::string logged;
    // This counts the accesses the simulated server logged during the call; call() clears that log
    // first.
    size_t msrAccesses;
    // This is the total sleep the run-stop object was asked for, counted from the reset in call().
    uint64_t sleptMicros;
};

class RunLines : public testing::Test {
protected:
    RunLines() : fe("two_package") {
        logPath = scratch / "run.log";
        testing::internal::CaptureStdout();
        // The init output is captured and thrown away, so it never mixes with what the tests
        // compare.
        ok = fe.cli.init();
        capturedStdout();
    }
    ~RunLines() override { fe.cli.quit(); }

    Written call(const std::function<void()>& f) {
        fe.cli.logEnabled = true;
        fe.cli.msgLog.open(logPath);
        // The server log, the run stop and the message log are all reset first, so each Written
        // covers this call only.
        fe.server().log().clear();
        fe.cli.runStop.reset();
        testing::internal::CaptureStdout();
        f();
        Written w;
        w.console = capturedStdout();
        w.msrAccesses = msrAccesses(fe.server()).size();
        w.sleptMicros = fe.cli.runStop.requestedSleepMicros();
        // The log is closed before it is read back, so the file holds everything the call wrote.
        fe.cli.msgLog.close();
        std::ifstream in(logPath);
        std::stringstream all;
        all << in.rdbuf();
        w.logged = all.str();
        return w;
    }

    FixtureRoot scratch;
    SimFrontEnd fe;
    std::string logPath;
    bool ok = false;
};

TEST_F(RunLines, SuppressionByQuietMonitorAndScreen) {
    ASSERT_TRUE(ok);
    enum Kind { kMessage, kStatus, kData };
    const struct {
        bool q, mon, scr;
        bool message, status, data;  // written?
    } cases[] = {
        // clang-format off
        {false, false, false, true, true, true},    {true, false, false, false, false, false},
        {false, true, false, true, true, false},     {false, false, true, true, true, true},
        {false, true, true, false, false, false},    {true, true, true, false, false, false},
        // clang-format on
    };
    const std::function<void(ZORCli&)> calls[] = {
        [](ZORCli& z) { z.showRunMessage(DEVICE_CPU, 1, "config"); },
        [](ZORCli& z) { z.showMEMRunStatus(1, "name", "Done."); },
        [](ZORCli& z) { z.showCPURunData(1, "[IDLE]"); },
    };
    // The data line is compared only up to "CFreq=", because its values come from live samples.
    const char* expected[] = {"CPU_1: config\n", "MEM_1: Done.\n", "CPU_1: [IDLE] CFreq="};
    for (const auto& c : cases) {
        fe.cli.quietMode = c.q;
        fe.cli.zormon = c.mon;
        fe.cli.screenMode = c.scr;
        const bool written[] = {c.message, c.status, c.data};
        for (int k = kMessage; k <= kData; ++k) {
            Written w = call([&] { calls[k](fe.cli); });
            std::string where = "q=" + std::to_string(c.q) + " mon=" + std::to_string(c.mon) +
                                " scr=" + std::to_string(c.scr) + " kind=" + std::to_string(k);
            // rfind(x, 0) == 0 is a starts-with test.
            EXPECT_EQ(w.logged.rfind(expected[k], 0) == 0, written[k]) << where << ": " << w.logged;
            // In quiet mode the console stays empty even for lines that are logged.
            EXPECT_EQ(w.console.rfind(expected[k], 0) == 0, written[k] && !c.q) << where;
            if (k == kData && !written[k]) {
                // A suppressed data line must skip its sampling and waiting too, not just the
                // printing.
                EXPECT_EQ(w.msrAccesses, 0u) << where << ": a suppressed snapshot samples nothing";
                EXPECT_EQ(w.sleptMicros, 0u) << where << ": a suppressed snapshot does not wait";
            }
        }
    }
}

TEST(RunLineFormat, ProcessorLine) {
    CPUExtSamples ext(2);
    ext.avgFrequency = 2345678901.0;
    ext.avgIpc = 1.234;
    ext.temperature.value = 61;
    ext.dts.value = 39;
    ext.pkgEnergy.rate = 123.44;
    ext.avgVoltage = 0.8126;
    const struct {
        double util;
        bool uvolt;
        const char* line;
    } cases[] = {
        // clang-format off
        {99.5, false, "CPU_1: [RUNNING] CFreq=2346, UFreq=1800, Util=100.00, IPC=1.23, Temp=61, DTS=39, Power=123.4, Volt=0.813\n"},
        {99.0, false, "CPU_1: [RUNNING] CFreq=2346, UFreq=1800, Util=99.00, IPC=1.23, Temp=61, DTS=39, Power=123.4, Volt=0.813\n"},
        {140.0, true, "CPU_1: [RUNNING] CFreq=2346, UFreq=1800, Util=100.00, IPC=1.23, Temp=61, DTS=39, Power=123.4, Volt=0.813, UVolt=0.901\n"},
        {12.345, false, "CPU_1: [RUNNING] CFreq=2346, UFreq=1800, Util=12.35, IPC=1.23, Temp=61, DTS=39, Power=123.4, Volt=0.813\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        ext.avgUtilization = c.util;
        // 2345678901 Hz rounds to 2346 MHz. Both 99.5 and 140 print as 100.00, while 99.0 and
        // 12.345 keep their values. The UVolt field appears only when the flag is set, and 0.9006
        // prints as 0.901.
        EXPECT_EQ(runline::cpuData(1, "[RUNNING]", ext, 1.8e9, 0.9006, c.uvolt), c.line);
    }
}

// Zeros, exact halves (rounded to even, as fixed notation does), negatives and large values.
TEST(RunLineFormat, RoundingAndEdgeValues) {
    const struct {
        double freqHz, uncoreHz, util, ipc;
        int32_t temp, dts;
        double power, volt;
        const char* line;
    } cpuCases[] = {
        // clang-format off
        {0, 0, 0, 0, 0, 0, 0, 0, "CPU_0: [IDLE] CFreq=0, UFreq=0, Util=0.00, IPC=0.00, Temp=0, DTS=0, Power=0.0, Volt=0.000\n"},
        {2.5e6, 3.5e6, 0.125, 0.375, -5, -1, 0.25, 0.0625,
         "CPU_0: [IDLE] CFreq=2, UFreq=4, Util=0.12, IPC=0.38, Temp=-5, DTS=-1, Power=0.2, Volt=0.062\n"},
        {1e15, 4.4999e6, 98.999, 12.0, 200, 100, -1.25, 1.9995,
         "CPU_0: [IDLE] CFreq=1000000000, UFreq=4, Util=99.00, IPC=12.00, Temp=200, DTS=100, Power=-1.2, Volt=2.000\n"},
        // clang-format on
    };
    // Case two traced: 2.5 MHz prints 2 but 3.5 prints 4, 0.375 prints 0.38 and 0.25 prints 0.2,
    // the halves going to the even digit. Case three: 98.999 rounds to 99.00 without being capped.
    for (const auto& c : cpuCases) {
        CPUExtSamples ext(1);
        ext.avgFrequency = c.freqHz;
        ext.avgUtilization = c.util;
        ext.avgIpc = c.ipc;
        ext.temperature.value = c.temp;
        ext.dts.value = c.dts;
        ext.pkgEnergy.rate = c.power;
        ext.avgVoltage = c.volt;
        EXPECT_EQ(runline::cpuData(0, "[IDLE]", ext, c.uncoreHz, 0, false), c.line);
    }
    const struct {
        double power, read, write;
        unsigned temp;
        const char* line;
    } memCases[] = {
        {0, 0, 0, 0, "MEM_3: [IDLE] Power=0.00, Temp=0, Read=0.0, Write=0.0\n"},
        {0.125, 0.25, 1e9, 4294967295u,
         "MEM_3: [IDLE] Power=0.12, Temp=4294967295, Read=0.2, Write=1000000000.0\n"},
    };
    for (const auto& c : memCases) {
        MEMExtSamples ext(1, 1);
        ext.dramPower.rate = c.power;
        ext.readBw = c.read;
        ext.writeBw = c.write;
        EXPECT_EQ(runline::memData(3, "[IDLE]", ext, c.temp), c.line);
    }
    // An empty state string leaves two blanks between the device tag and "Power=".
    EXPECT_EQ(runline::fpgaData(4294967295u, "", 0, 4294967295u),
              "FPGA_4294967295:  Power=0, Temp=4294967295\n");
}

TEST(RunLineFormat, MemoryFPGAAndMessageLines) {
    MEMExtSamples ext(2, 3);
    ext.dramPower.rate = 12.3456;
    ext.readBw = 1234.56;
    // Write bandwidth is never set, so the test expects it to print as 0.0.
    EXPECT_EQ(runline::memData(0, "[IDLE]", ext, 41),
              "MEM_0: [IDLE] Power=12.35, Temp=41, Read=1234.6, Write=0.0\n");
    EXPECT_EQ(runline::fpgaData(1, "[RUNNING]", 25, 45), "FPGA_1: [RUNNING] Power=25, Temp=45\n");
    const struct {
        int dev;
        const char* prefix;
    } kinds[] = {{DEVICE_CPU, "CPU"}, {DEVICE_MEM, "MEM"}, {DEVICE_FPGA, "FPGA"}, {3, ""}, {-1, ""}};
    // An unknown device number, above or below the known ones, has an empty prefix.
    for (const auto& k : kinds) EXPECT_EQ(runline::devicePrefix(k.dev), k.prefix) << k.dev;
}

TEST_F(RunLines, MessageAndStatusLines) {
    ASSERT_TRUE(ok);
    Written w = call([&] {
        fe.cli.showRunMessage(DEVICE_FPGA, 1, "Skipped card.");
        // Device 7 has an empty prefix, so the line starts with the underscore: "_3".
        fe.cli.showRunMessage(static_cast<DEVICE_TYPE>(7), 3, "odd");
        // The status lines print only the device tag and the status; the name argument does not
        // appear.
        fe.cli.showCPURunStatus(0, "ignored", "Launched.");
        fe.cli.showFPGARunStatus(2, "ignored", "Skipped.");
    });
    EXPECT_EQ(w.logged, "FPGA_1: Skipped card.\n_3: odd\nCPU_0: Launched.\nFPGA_2: Skipped.\n");
    EXPECT_EQ(w.console, w.logged);
}

TEST_F(RunLines, ProcessorSnapshotSamplesTwiceASecondApartPerPackage) {
    ASSERT_TRUE(ok);
    Written w = call([&] { fe.cli.showAllCPURunData(); });
    // Each package gets two one-second waits and two samples, and the two packages come one after
    // the other: 4 × 1 s.
    EXPECT_EQ(w.sleptMicros, 4000000u);  // 1 s, sample, 1 s, sample; two packages
    std::istringstream lines(w.logged);
    std::string first, second, none;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, none));
    EXPECT_EQ(first.rfind("CPU_0: [RUNNING] CFreq=", 0), 0u) << first;
    EXPECT_EQ(second.rfind("CPU_1: [RUNNING] CFreq=", 0), 0u) << second;
    // The line shows the record as the second sample left it.
    EXPECT_NE(second.find(", Temp=" + std::to_string(fe.cli.cpuSamples[1]->temperature.value) + ","),
              std::string::npos)
        << second;
}

// A snapshot's rates cover the second between its two samples: when the stop cuts either
// wait short (or came before), the figures would cover a shorter, loaded interval, so no
// line is written, for processor and memory snapshots alike.
TEST_F(RunLines, SnapshotCutShortByTheStopWritesNothing) {
    ASSERT_TRUE(ok);
    fe.cli.filterMask |= 0x20;
    fe.cli.runStop.setClockScale(1.0);  // real seconds: the stop lands inside the wait
    const struct {
        const char* name;
        int stopInWait;  // 0: before the snapshot; 1 or 2: inside that wait
    } when[] = {{"stopped before", 0}, {"first wait cut", 1}, {"second wait cut", 2}};
    const struct {
        const char* name;
        void (ZORCli::*show)();
    } snapshots[] = {{"processor", &ZORCli::showAllCPUIdleData}, {"memory", &ZORCli::showAllMEMRunData}};
    for (const auto& snap : snapshots)
        for (const auto& w : when) {
            SCOPED_TRACE(std::string(snap.name) + ", " + w.name);
            Written out = call([&] {
                RunStop& stop = fe.cli.runStop;
                // Case 0: the stop is already set when the snapshot starts.
                if (w.stopInWait == 0) {
                    stop.request(RunStop::kNormalStatus);
                    (fe.cli.*snap.show)();
                    return;
                }
                // Each wait asks for its second as it starts.
                const uint64_t mark = uint64_t(w.stopInWait) * 1000000;
                std::thread stopper([&] {
                    // The stopper polls every 100 µs; it does not wait for a notification.
                    while (stop.requestedSleepMicros() < mark)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    stop.request(RunStop::kNormalStatus);
                });
                (fe.cli.*snap.show)();
                // The join comes inside the call, so the stop request is counted in this call's
                // Written.
                stopper.join();
            });
            EXPECT_EQ(out.console, "");
            EXPECT_EQ(out.logged, "");
        }
}

TEST_F(RunLines, PackageThatDoesNotExistIsNotSampled) {
    ASSERT_TRUE(ok);
    Written w = call([&] {
        // The two_package profile has no package 5, so each of these calls must do nothing at all.
        fe.cli.showCPURunData(5, "[IDLE]");
        fe.cli.showMEMRunData(5, "[IDLE]");
        fe.cli.sampleCPU(5);
        fe.cli.sampleMEM(5);
    });
    // An empty log, no accesses and no requested sleep together show that no output, reads or
    // waits happened.
    EXPECT_EQ(w.logged, "");
    EXPECT_EQ(w.msrAccesses, 0u);
    EXPECT_EQ(w.sleptMicros, 0u);
}

TEST(RunLinesFPGA, SnapshotWalksTheCardList) {
    SimFrontEnd fe("cvt_fpga");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    capturedStdout();
    ASSERT_EQ(fe.cli.devices.size(), 1u);
    uint64_t slept = fe.cli.runStop.requestedSleepMicros();
    testing::internal::CaptureStdout();
    fe.cli.showAllFPGAIdleData();
    std::string out = capturedStdout();
    // One card, idle at the profile's 25 W and 45 degrees; read at once, without a wait.
    EXPECT_EQ(out, "FPGA_0: [IDLE] Power=25, Temp=45\n");
    EXPECT_EQ(fe.cli.runStop.requestedSleepMicros(), slept);
    // There is no fixture in this test, so the front end is shut down by hand.
    fe.cli.quit();
}

}  // namespace
