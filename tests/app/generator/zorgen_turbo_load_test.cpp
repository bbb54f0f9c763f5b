// The turbo check with real turbo kernels on simulated servers, on a scaled clock: the
// loads alive during each step, none after, one table per selected package, the stop
// ending a check at once, and the generations and types that print no table.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cpu.h"
#include "cpuutil.h"
#include "machine_cpus.h"
#include "zorcli_sim_fixture.h"
#include "zorgen.h"
#include "text_count.h"
#include "wait_until.h"

namespace {

// Watches the launcher's list while a check runs: the loads of one step are a group of
// processes none of which belongs to the step before.
class LoadWatch {
public:
    LoadWatch() : m_thread([this] { watch(); }) {}
    ~LoadWatch() { finish(); }
    void finish() {
        m_done = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // The largest number of loads seen at once in each step, in step order.
    std::vector<size_t> perStep() const {
        std::vector<size_t> steps;
        std::set<pid_t> previous;
        for (const auto& snapshot : m_snapshots) {
            if (snapshot.empty()) continue;
            const bool sameStep = std::any_of(snapshot.begin(), snapshot.end(),
                                              [&](pid_t p) { return previous.count(p) != 0; });
            if (!sameStep || steps.empty()) steps.push_back(0);
            steps.back() = std::max(steps.back(), snapshot.size());
            previous = snapshot;
        }
        return steps;
    }
    std::set<pid_t> seen() const {
        std::set<pid_t> all;
        for (const auto& s : m_snapshots) all.insert(s.begin(), s.end());
        return all;
    }

private:
    void watch() {
        while (!m_done) {
            const std::vector<pid_t> ids = ZORGen::m_workload.processIds();
            m_snapshots.emplace_back(ids.begin(), ids.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::atomic<bool> m_done{false};
    std::vector<std::set<pid_t>> m_snapshots;
    std::thread m_thread;
};

class TurboTest : public testing::Test {
protected:
    void start(const std::string& profile) {
        stop();
        fe.reset(new SimFrontEnd(profile));
        testing::internal::CaptureStdout();
        ok = fe->cli.init() && fe->cli.allocCPUTestMemory() == 0;
        capturedStdout();
        gen.reset(new ZORGen(&fe->cli));
        ok = ok && gen->initPmax() == 0;
        ZORGen::setStartWord(1);
    }
    // Every load killed, the generator gone (with its start word), the front end undone.
    void stop() {
        ZORGen::m_workload.stopAllProcesses();
        gen.reset();
        if (!fe) return;
        testing::internal::CaptureStdout();
        fe->cli.quit();
        capturedStdout();
        fe.reset();
    }
    ~TurboTest() override { stop(); }
    CPU* cpu(unsigned pkg) { return fe->cli.cpuStats(pkg)->cpu(); }
    std::string turboLine(unsigned pkg) {
        return std::string("\n### TURBO is ") + (cpu(pkg)->isTurboEnabled(0, true) ? "enabled" : "disabled") +
               " ###\n\n";
    }
    static void expectAllGone(const std::set<pid_t>& pids) {
        EXPECT_TRUE(ZORGen::m_workload.processIds().empty());
        for (pid_t pid : pids) {
            errno = 0;
            EXPECT_EQ(kill(pid, 0), -1) << pid;
            EXPECT_EQ(errno, ESRCH) << pid;
        }
    }

    std::unique_ptr<SimFrontEnd> fe;
    std::unique_ptr<ZORGen> gen;
    bool ok = false;
};

// One core more at each step, both thread slots of each loaded core on this generation;
// each step's loads are gone before the next step's start, and none is left at the end.
TEST_F(TurboTest, LoadsAliveDuringEachStepAndNoneAfter) {
    start("default");
    ASSERT_TRUE(ok);
    const unsigned threads = cpu(0)->threadCount();
    ASSERT_TRUE(cpu(0)->isSmtON());
    ASSERT_LE(threads, machineCpus());
    fe->cli.runStop.setClockScale(0.05);  // a step's 5 seconds pass in a quarter of one
    LoadWatch watch;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::turboCheckTest(2), 0);
    const std::string out = capturedStdout();
    watch.finish();
    std::vector<size_t> expected;
    for (unsigned k = 2; k <= threads; k += 2) expected.push_back(k);
    EXPECT_EQ(watch.perStep(), expected);
    expectAllGone(watch.seen());
    EXPECT_TRUE(Contains(
        out, turboLine(0) + "Instr   CPU #Cores CFreq(act) CFreq(exp) UFreq Power TDP  Temp Volt \n"));
    for (unsigned cores = 1; cores <= threads / 2; ++cores)
        EXPECT_TRUE(Contains(out, "\nAVX2    0   " + std::to_string(cores) +
                                      std::string(6 - std::to_string(cores).size(), ' ')));
    EXPECT_EQ(occurrences(out, "\nAVX2    0   "), threads / 2);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

// With -allcore one step loads every logical processor; a package left out of the mask
// gets no table at all.
TEST_F(TurboTest, AllCoreOnTheSelectedPackageOnly) {
    start("two_package");
    ASSERT_TRUE(ok);
    ASSERT_LE(cpu(1)->threadCount(), machineCpus());
    fe->cli.allcore = true;
    fe->cli.cpuMask = 0x2;
    fe->cli.runStop.setClockScale(0.05);
    LoadWatch watch;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::turboCheckTest(1), 0);
    const std::string out = capturedStdout();
    watch.finish();
    EXPECT_EQ(watch.perStep(), std::vector<size_t>{cpu(1)->threadCount()});
    expectAllGone(watch.seen());
    EXPECT_EQ(occurrences(out, "### TURBO"), 1u);
    const std::string cores = std::to_string(cpu(1)->threadCount() / 2);
    EXPECT_TRUE(Contains(out, "\nKQ/SSE  1   " + cores + " "));
    EXPECT_EQ(occurrences(out, "\nKQ/SSE  "), 1u);
}

// A stop during a step ends the check at once: the step's loads are killed and no row
// follows.
TEST_F(TurboTest, StopEndsTheCheckAtOnce) {
    start("default");
    ASSERT_TRUE(ok);
    fe->cli.runStop.setClockScale(0.05);
    std::vector<pid_t> running;
    std::thread stopper([&] {
        waitUntil([&] {
            running = ZORGen::m_workload.processIds();
            return !running.empty();
        });
        fe->cli.runStop.request(RunStop::kNormalStatus);
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::turboCheckTest(2), 0);
    const std::string out = capturedStdout();
    stopper.join();
    EXPECT_FALSE(running.empty());
    expectAllGone(std::set<pid_t>(running.begin(), running.end()));
    EXPECT_EQ(occurrences(out, "\nAVX2    "), 0u);
}

TEST_F(TurboTest, NoTableForQrvOrAnUnknownType) {
    start("qrv");
    ASSERT_TRUE(ok);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::turboCheckTest(1), -1);
    EXPECT_EQ(capturedStdout(), "*** TEST IS NOT IMPLEMENTED ***\n");
    start("default");
    ASSERT_TRUE(ok);
    for (int type : {0, 4, -1}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ZORGen::turboCheckTest(type), -1);
        EXPECT_EQ(capturedStdout(), "") << type;
    }
    EXPECT_TRUE(ZORGen::m_workload.processIds().empty());
}

}  // namespace
