// The memory test on a simulated two-package server: the configuration, skip and debug
// lines, and every selected slot holding exactly one memory worker, pinned there, with a
// buffer of its own.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "capture.h"
#include "cpu.h"
#include "cpuutil.h"
#include "machine_cpus.h"
#include "wait_until.h"
#include "workload_data.h"
#include "zorcli_sim_fixture.h"
#include "zorgen.h"

namespace {

// The one processor the process is pinned to; -1 while it is not pinned to one.
int pinnedTo(pid_t pid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(pid, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

// Whether the process maps a private writable region of at least `bytes`.
bool hasBuffer(pid_t pid, uint64_t bytes) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long start = 0, end = 0;
        char perms[8] = {};
        if (sscanf(line.c_str(), "%llx-%llx %7s", &start, &end, perms) == 3 && perms[0] == 'r' &&
            perms[1] == 'w' && end - start >= bytes)
            return true;
    }
    return false;
}

class MemTest : public testing::Test {
protected:
    MemTest() : profile(simSystemProfile("two_package")), fe(profile), gen(&fe.cli) {
        testing::internal::CaptureStdout();
        ok = fe.cli.init();
        capturedStdout();
    }
    ~MemTest() override {
        ZORGen::m_workload.stopAllProcesses();
        testing::internal::CaptureStdout();
        fe.cli.quit();
        capturedStdout();
    }

    std::string run() {
        testing::internal::CaptureStdout();
        gen.runMEMTest();
        return capturedStdout();
    }

    // Every worker, by the processor it is pinned to, once each has pinned itself and
    // mapped its buffer (or the bound of the wait has passed).
    std::multiset<int> workersReady() {
        const _WORKLOAD_DATA record;
        std::multiset<int> pinned;
        for (pid_t pid : ZORGen::m_workload.processIds()) {
            waitUntil([&] { return pinnedTo(pid) >= 0 && hasBuffer(pid, record.memSize + 64); });
            EXPECT_TRUE(hasBuffer(pid, record.memSize + 64)) << pid;
            pinned.insert(pinnedTo(pid));
        }
        return pinned;
    }

    std::string turboText(unsigned pkg) {
        return fe.cli.cpuStats(pkg)->cpu()->isTurboEnabled(0, true) ? "1" : "0";
    }

    SimProfile profile;
    SimFrontEnd fe;
    ZORGen gen;
    bool ok = false;
};

TEST_F(MemTest, SkippedPackageAndBothSlotsOfOneCore) {
    ASSERT_TRUE(ok);
    ASSERT_GE(machineCpus(), 2u);
    fe.cli.memMask = 0x2;
    fe.cli.memCoreMask = 0x1;
    fe.cli.memThreadMask = 0x3;
    fe.cli.mt = 3;
    fe.cli.mp = 80;
    fe.cli.debugMode = true;
    const std::string out = run();
    EXPECT_TRUE(
        Contains(out,
                 "MEM_0: [TESTCFG] This MEM is not selected. Test Skipped.\n"
                 "MEM_1: [TESTCFG] TestSel=3 (Rd/Wr), CoreMask=0x1, ThreadMask=0x3, PwrLevel=80, Turbo=" +
                     turboText(1) +
                     "\n"
                     "Starting Memory Test #3 ... cpu:1, core:0, thread:0\n"
                     "Starting Memory Test #3 ... cpu:1, core:0, thread:1\n"));
    // No processor test: the processor run data come first, then the memory run data.
    const size_t cpuData = out.find("CPU_1: [RUNNING]");
    EXPECT_NE(cpuData, std::string::npos);
    EXPECT_LT(cpuData, out.find("MEM_1: [RUNNING]"));
    const std::multiset<int> expected = {int(profile.osNumber(1, 0, 0) % machineCpus()),
                                         int(profile.osNumber(1, 0, 1) % machineCpus())};
    EXPECT_EQ(workersReady(), expected);
}

TEST_F(MemTest, OneWorkerPerCoreWithTheFirstSlotOnly) {
    ASSERT_TRUE(ok);
    fe.cli.memMask = 0x3;
    fe.cli.memThreadMask = 0x1;
    fe.cli.mt = 1;
    fe.cli.ct = 1;
    const std::string out = run();
    std::multiset<int> expected;
    for (unsigned pkg = 0; pkg < 2; ++pkg) {
        EXPECT_TRUE(Contains(
            out, "MEM_" + std::to_string(pkg) + ": [TESTCFG] TestSel=1 (Read), CoreMask=0x" +
                     "FFFFFFFFFFFFFFFF, ThreadMask=0x1, PwrLevel=100, Turbo=" + turboText(pkg) + "\n"));
        EXPECT_TRUE(Contains(out, "MEM_" + std::to_string(pkg) + ": [RUNNING]"));
        for (unsigned core = 0; core < profile.coresPerPackage; ++core)
            expected.insert(int(profile.osNumber(pkg, core, 0) % machineCpus()));
    }
    // A processor test shows its own run data later.
    EXPECT_EQ(out.find("CPU_"), std::string::npos);
    EXPECT_EQ(out.find("Starting Memory Test"), std::string::npos);
    ASSERT_LE(expected.size(), machineCpus());
    EXPECT_EQ(workersReady(), expected);
}

}  // namespace
