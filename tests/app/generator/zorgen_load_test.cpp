// The generator with real power kernels on simulated servers: every selected slot loaded
// and nothing else, the configuration reported once, nothing left after kill; the rounds of
// the peak-power cycle as the loads and the start word show them, and a stop in each of its
// phases.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "probe_workers.h"
#include "process_state.h"
#include "sim_scheduler_fixture.h"
#include "sim_system_fixture.h"
#include "wait_until.h"
#include "zorgen_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
    unsigned pkg, core, thread;
};

// The real processor each load is pinned to, sorted.
std::vector<int> pinnedCpus(const std::vector<pid_t>& pids) {
    std::vector<int> cpus;
    for (pid_t pid : pids) {
        cpu_set_t set;
        CPU_ZERO(&set);
        int count = 0;
        cpus.push_back(sched_getaffinity(pid, sizeof set, &set) == 0 ? lowestCpu(set, &count) : -1);
        if (count != 1) cpus.back() = -2;
    }
    std::sort(cpus.begin(), cpus.end());
    return cpus;
}

std::vector<int> expectedCpus(const SimProfile& p, const std::vector<Slot>& slots) {
    std::vector<int> cpus;
    for (const Slot& s : slots) cpus.push_back(int(p.osNumber(s.pkg, s.core, s.thread) % simMachineCpus()));
    std::sort(cpus.begin(), cpus.end());
    return cpus;
}

std::vector<int> handles(const std::vector<pid_t>& pids) {
    std::vector<int> fds;
    for (pid_t pid : pids) fds.push_back(openPidfd(pid));
    return fds;
}

void closeAll(const std::vector<int>& fds) {
    for (int fd : fds) close(fd);
}

// Processor time after which a kernel that faults at its start would be gone: 20 ms.
constexpr uint64_t kRanNanos = 20000000;

struct PlacementCase {
    const char* name;
    const char* profile;
    uint64_t cpuMask, coreMask, threadMask;
    std::vector<Slot> loaded;
};

class ProcessorTestLoads : public testing::TestWithParam<PlacementCase> {};

// Through the generator thread: one live load per selected slot, each pinned where the server
// numbers it, nothing else; kill ends them all and the thread.
TEST_P(ProcessorTestLoads, EverySelectedSlotAndNothingElse) {
    const PlacementCase& c = GetParam();
    ASSERT_LE(c.loaded.size(), simMachineCpus());
    GenFrontEnd g(c.profile);
    ASSERT_TRUE(g.ready);
    ZORCli& z = g.cli();
    z.ct = 5;
    z.cp = 100;
    z.cpuMask = c.cpuMask;
    z.cpuCoreMask = c.coreMask;
    z.cpuThreadMask = c.threadMask;
    ZORGen gen(&z);
    ASSERT_EQ(gen.execute(), 0);
    ASSERT_TRUE(waitUntil([&] { return ZORGen::m_workload.processIds().size() >= c.loaded.size(); }));
    const std::vector<pid_t> pids = ZORGen::m_workload.processIds();
    std::vector<int> fds = handles(pids);
    // Each child pins itself once it runs; a kernel that faulted at its start would be gone
    // once it has had some processor time.
    const std::vector<int> expected = expectedCpus(g.fe.server().profile(), c.loaded);
    waitUntil([&] {
        return pinnedCpus(pids) == expected &&
               (ZORGen::m_workload.runningCount() < pids.size() ||
                std::all_of(pids.begin(), pids.end(), [](pid_t p) { return ranNanos(p) >= kRanNanos; }));
    });
    EXPECT_EQ(ZORGen::m_workload.runningCount(), c.loaded.size());
    EXPECT_EQ(pinnedCpus(pids), expected);
    EXPECT_FALSE(allGoneWithin(fds, 0));
    gen.kill();
    EXPECT_TRUE(allGoneWithin(fds, 2000));
    EXPECT_TRUE(ZORGen::m_workload.processIds().empty());
    EXPECT_EQ(gen.waitForDone(), 0);
    gen.kill();
    closeAll(fds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessorTestLoads,
    testing::Values(
        PlacementCase{
            "cores_0_and_2", "default", 0xffff, 0x5, 0xff, {{0, 0, 0}, {0, 0, 1}, {0, 2, 0}, {0, 2, 1}}},
        PlacementCase{"slot_1_only", "default", 0xffff, 0x3, 0x2, {{0, 0, 1}, {0, 1, 1}}},
        PlacementCase{"second_package", "two_package", 0x2, 0x3, 0x1, {{1, 0, 0}, {1, 1, 0}}},
        // A core mask far above the package's cores selects nothing there.
        PlacementCase{"high_core_bits", "default", 0xffff, 0x8000000000000001ull, 0x1, {{0, 0, 0}}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// The configuration and skip lines come with the first launch only; -debug names every load.
TEST(ProcessorTestReport, OnceAndDebugLines) {
    GenFrontEnd g("two_package");
    ASSERT_TRUE(g.ready);
    ZORCli& z = g.cli();
    z.quietMode = false;
    z.debugMode = true;
    z.ct = 5;
    z.cp = 100;
    z.cpuMask = 0x2;
    z.cpuCoreMask = 0x1;
    z.cpuThreadMask = 0x1;
    ZORGen gen(&z);
    ASSERT_EQ(gen.initPmax(), 0);
    ZORGen::setStartWord(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::runCPUTest(), 0);
    const std::string first = capturedStdout();
    EXPECT_TRUE(Contains(first, "CPU_0: [TESTCFG] This CPU is not selected. Test Skipped.\n"));
    EXPECT_TRUE(Contains(first,
                         "CPU_1: [TESTCFG] TestSel=5 (Core AVX-512), CoreMask=0x1, ThreadMask=0x1, "
                         "PwrLevel=100, Turbo=1\n"));
    EXPECT_TRUE(Contains(first, "Starting CPU Test #5 ... cpu:1, core:0, thread:0\n"));
    EXPECT_TRUE(Contains(first, "CPU_1: [RUNNING]"));
    EXPECT_EQ(ZORGen::m_workload.processIds().size(), 1u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::runCPUTest(), 0);
    EXPECT_EQ(capturedStdout(), "Starting CPU Test #5 ... cpu:1, core:0, thread:0\n");
    EXPECT_EQ(ZORGen::m_workload.runningCount(), 2u);
    ZORGen::m_workload.stopAllProcesses();
}

// Peak-power runs: one load, the run's clock 100 times faster than real time.
constexpr double kScale = 0.01;
constexpr int kReportWaitMs = 50;  // the first launch's 5 s

struct PeakRun {
    explicit PeakRun(int s1, int s2, int s0) : g("default") {
        ZORCli& z = g.cli();
        z.runStop.setClockScale(kScale);
        z.ct = 6;
        z.cpuCoreMask = 0x1;
        z.cpuThreadMask = 0x1;
        z.s1 = s1;
        z.s2 = s2;
        z.s0 = s0;
    }
    size_t loads() const { return ZORGen::m_workload.processIds().size(); }
    GenFrontEnd g;
};

// The launches as the generator thread makes them: when, and the word at that moment.
struct Launch {
    Clock::time_point at;
    int32_t word;
};
std::mutex g_launchLock;
std::vector<Launch> g_launches;

std::vector<Launch> launches() {
    std::lock_guard<std::mutex> guard(g_launchLock);
    return g_launches;
}

// Each round: the load is forked with the word at 0, the word turns 1 no sooner than the
// pre-release time later, the load is gone no sooner than the burst time after that, and the
// next launch follows after the idle time. Launch times are taken in the generator thread;
// what the test sees can only be later than it happened, so only lower bounds are checked.
TEST(PeakPowerLoads, RoundsFollowTheirTimes) {
    constexpr int kHeldMs = 150, kBurstMs = 200, kIdleMs = 100, kRounds = 2;
    PeakRun run(int(kHeldMs / kScale), int(kBurstMs / kScale), int(kIdleMs / kScale));
    ASSERT_TRUE(run.g.ready);
    g_launches.clear();
    struct Restore {
        ~Restore() { ZORGen::testOps = ZORGen::kRealTestOps; }
    } restore;
    ZORGen::testOps.cpu = [] {
        {
            std::lock_guard<std::mutex> guard(g_launchLock);
            g_launches.push_back({Clock::now(), ZORGen::startWord()});
        }
        return ZORGen::runCPUTest();
    };
    ZORGen gen(&run.g.cli());
    ASSERT_EQ(gen.execute(), 0);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const auto ms = [](int n) { return std::chrono::milliseconds(n); };
        const int report = round == 0 ? kReportWaitMs : 0;
        ASSERT_TRUE(waitUntil([&] { return launches().size() > size_t(round) && run.loads() > 0; }));
        const Launch launch = launches()[size_t(round)];
        EXPECT_EQ(launch.word, 0);
        ASSERT_TRUE(waitUntil([&] { return ZORGen::startWord() == 1; }));
        EXPECT_GE(Clock::now() - launch.at, ms(kHeldMs + report));
        ASSERT_TRUE(waitUntil([&] { return run.loads() == 0; }));
        EXPECT_GE(Clock::now() - launch.at, ms(kHeldMs + report + kBurstMs));
        ASSERT_TRUE(waitUntil([&] { return launches().size() > size_t(round + 1); }));
        EXPECT_GE(launches()[size_t(round + 1)].at - launch.at, ms(kHeldMs + report + kBurstMs + kIdleMs));
    }
    gen.kill();
    EXPECT_EQ(gen.waitForDone(), 0);
    EXPECT_EQ(run.loads(), 0u);
}

enum class Phase { Held, Burst, Idle };

// A stop in any phase ends the cycle at once (not after the phase's second) and leaves no load.
TEST(PeakPowerLoads, StopInEachPhaseEndsItAtOnce) {
    constexpr int kPhaseMs = 1000;
    for (Phase phase : {Phase::Held, Phase::Burst, Phase::Idle}) {
        SCOPED_TRACE(int(phase));
        PeakRun run(int(kPhaseMs / kScale), int(kPhaseMs / kScale), int(kPhaseMs / kScale));
        ASSERT_TRUE(run.g.ready);
        SimScheduler::clearChanges();
        ZORGen gen(&run.g.cli());
        ASSERT_EQ(gen.execute(), 0);
        ASSERT_TRUE(waitUntil([&] { return run.loads() > 0; }));
        std::vector<int> fds = handles(ZORGen::m_workload.processIds());
        if (phase != Phase::Held) {
            ASSERT_TRUE(waitUntil([&] { return ZORGen::startWord() == 1; }));
        }
        if (phase == Phase::Idle) {
            ASSERT_TRUE(waitUntil([&] { return run.loads() == 0; }));
        }
        // Raised for the release, really: the generator thread sleeps at real-time priority
        // through the pre-release time and the burst (nothing but that sleep follows the
        // store), and idles at its own policy. The first launch's report comes before the
        // raise.
        const int policy = phase == Phase::Idle ? SCHED_OTHER : SCHED_FIFO;
        std::vector<SimScheduler::Change> changes;
        waitUntil([&] {
            changes = SimScheduler::changes();
            return !changes.empty() && changes.back().policy == policy;
        });
        ASSERT_FALSE(changes.empty());
        const pid_t generator = changes.back().tid;
        if (phase == Phase::Idle) {
            EXPECT_EQ(changes.back().policy, SCHED_OTHER);
            EXPECT_EQ(sched_getscheduler(generator), SCHED_OTHER);
        } else {
            EXPECT_EQ(changes.back().policy, SCHED_FIFO);
            ASSERT_TRUE(changes.back().done) << "a real-time policy needs root or CAP_SYS_NICE";
            EXPECT_EQ(sched_getscheduler(generator), SCHED_FIFO | SCHED_RESET_ON_FORK);
        }
        const auto stopped = Clock::now();
        run.g.cli().runStop.request(0);
        EXPECT_EQ(gen.waitForDone(), 0);
        EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(kPhaseMs / 2));
        EXPECT_TRUE(allGoneWithin(fds, 0));
        EXPECT_EQ(run.loads(), 0u);
        // Every raise was undone, the one the stop cut short too.
        changes = SimScheduler::changes();
        ASSERT_EQ(changes.size() % 2, 0u);
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].policy, i % 2 == 0 ? SCHED_FIFO : SCHED_OTHER) << i;
            EXPECT_TRUE(changes[i].done) << i;
        }
        gen.kill();
        closeAll(fds);
    }
}

}  // namespace
