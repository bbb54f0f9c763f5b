// The workload launcher with probe workers on simulated servers: where each child is
// pinned, what it inherits, the failed pin, the stop, the run's stop racing a launch, and
// no probe outliving the process that launched it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cpu.h"
#include "cpuutil.h"
#include "machine_cpus.h"
#include "fixture_root.h"
#include "placement.h"
#include "probe_workers.h"
#include "sim_system_fixture.h"
#include "wait_until.h"
#include "workload.h"

namespace {

// A simulated server's hardware model and a launcher that numbers processors by it.
struct Server {
    explicit Server(const SimProfile& p) : profile(p), sys(p), model(sys.model()) {
        ok = model->initialize(false, false);
        workload.setModel(model.get());
    }
    ~Server() { workload.stopAllProcesses(); }
    CPU* cpu(unsigned pkg) { return model->cpuStats(pkg)->cpu(); }

    SimProfile profile;
    SimSystem sys;
    std::unique_ptr<SystemStats> model;
    CWorkload workload;
    bool ok = false;
};

struct Launched {
    unsigned pkg, ordinal, os;
};

// Launches one probe per (package, ordinal), at most `limit` of them, spread over packages.
std::vector<Launched> launchProbes(Server& s, ProbeBoard& board, unsigned limit) {
    std::vector<Launched> out;
    const unsigned packages = s.model->packageCount();
    for (unsigned j = 0; out.size() < limit; ++j) {
        bool any = false;
        for (unsigned pkg = 0; pkg < packages && out.size() < limit; ++pkg) {
            CPU* cpu = s.cpu(pkg);
            if (j >= cpu->threadCount()) continue;
            any = true;
            ThreadPlace p = placeOf(j, cpu->isSmtON());
            const int slot = int(out.size());
            int pid = s.workload.launchCoreWorkloadFunc(pkg, j, &board[slot], nullptr, nullptr, probeKernel);
            EXPECT_GT(pid, 0);
            out.push_back({pkg, j, s.profile.osNumber(pkg, p.core, p.slot)});
        }
        if (!any) break;
    }
    return out;
}

// Each child is pinned to the processor the server numbers its (package, ordinal) with:
// on two packages the ordinals of package 1 are not the machine's numbers, with SMT slot 1
// of core c is far from slot 0, and on a server larger than the machine the simulated
// processor asked for stands for real processor N modulo the machine's count.
TEST(WorkloadLauncher, EachChildIsPinnedWhereTheServerNumbersItsThread) {
    const unsigned limit = std::min(machineCpus(), 8u);
    for (const char* name : {"two_package", "default", "large"}) {
        SCOPED_TRACE(name);
        Server s(simSystemProfile(name));
        ASSERT_TRUE(s.ok);
        ProbeBoard board;
        // The child must not inherit the tool's handlers or its blocked signals.
        struct sigaction handler = {}, oldInt;
        handler.sa_handler = [](int) {};
        sigaction(SIGINT, &handler, &oldInt);
        sigset_t term, oldMask;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &oldMask);
        std::vector<Launched> launched = launchProbes(s, board, limit);
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        sigaction(SIGINT, &oldInt, nullptr);

        ASSERT_EQ(launched.size(), limit);
        std::vector<pid_t> ids = s.workload.processIds();
        ASSERT_EQ(ids.size(), launched.size());
        for (size_t i = 0; i < launched.size(); ++i) {
            const Launched& l = launched[i];
            SCOPED_TRACE("package " + std::to_string(l.pkg) + " ordinal " + std::to_string(l.ordinal));
            ASSERT_TRUE(board.waitReady(int(i)));
            EXPECT_EQ(board[int(i)].pid, ids[i]);
            EXPECT_EQ(unsigned(board[int(i)].simCpu), l.os);
            EXPECT_EQ(board[int(i)].simCount, 1);
            EXPECT_EQ(unsigned(board[int(i)].realCpu), l.os % simMachineCpus());
            EXPECT_EQ(board[int(i)].realCount, 1);
            EXPECT_TRUE(board[int(i)].sigintDefault);
            EXPECT_TRUE(board[int(i)].maskEmpty);
            EXPECT_EQ(board[int(i)].args[0], reinterpret_cast<uint64_t>(&board[int(i)]));
        }
    }
}

// Every worker form gets its arguments; the FPGA form stays unpinned.
TEST(WorkloadLauncher, EveryWorkerFormGetsItsArguments) {
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    ProbeBoard board;
    static ProbeRecord* slots;  // the plain forms carry no record: they find it here
    slots = board.records;
    s.workload.launchCoreWorkloadFunc(0, 0, [] { probeRun(&slots[0], 0, 0, 0); });
    s.workload.launchCoreWorkloadFunc(0, 0, 11, 22, 33, [](uint64_t a, uint64_t b, uint64_t c) -> uint64_t {
        probeRun(&slots[1], a, b, c);
    });
    s.workload.launchCoreWorkloadFunc(
        0, 0, reinterpret_cast<_WORKLOAD_DATA*>(&board[2]),
        [](_WORKLOAD_DATA* d) { probeRun(reinterpret_cast<ProbeRecord*>(d), 7, 0, 0); });
    int k = 0x4d;
    s.workload.launchCoreWorkloadFunc(0, 0, &board[3], &k, nullptr, probeKernel);
    s.workload.launchWorkloadFuncI2(-5, 9,
                                    [](int a, int b) { probeRun(&slots[4], uint64_t(a), uint64_t(b), 0); });
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(board.waitReady(i)) << i;
    EXPECT_EQ(board[1].args[0], 11u);
    EXPECT_EQ(board[1].args[1], 22u);
    EXPECT_EQ(board[1].args[2], 33u);
    EXPECT_EQ(board[2].args[0], 7u);
    EXPECT_EQ(board[3].args[1], reinterpret_cast<uint64_t>(&k));
    EXPECT_EQ(int(board[4].args[0]), -5);
    EXPECT_EQ(board[4].args[1], 9u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(board[i].realCount, 1) << i;
    cpu_set_t mine;
    sched_getaffinity(0, sizeof mine, &mine);
    EXPECT_EQ(board[4].realCount, CPU_COUNT(&mine));  // unpinned: the launcher's own mask
}

// A thread the server has no processor for cannot be pinned: the child says so with its
// own process id and ends with status 1; the parent still lists it.
TEST(WorkloadLauncher, FailedPinGivesTheMessageAndStatus1) {
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    const unsigned past = s.cpu(0)->threadCount();
    testing::internal::CaptureStdout();
    int pid = s.workload.launchCoreWorkloadFunc(0, past, nullptr, nullptr, nullptr, probeKernel);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string out = capturedStdout();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, "ERROR: Unable to set child process " + std::to_string(pid) + "'s affinity.\n");
    EXPECT_EQ(s.workload.processIds(), std::vector<pid_t>{pid});
    s.workload.stopAllProcesses();  // a child that ended by itself is no trouble
    EXPECT_TRUE(s.workload.processIds().empty());
}

// A worker that returns ends its process with status 1, and never runs the parent's exit
// handlers or writes the parent's buffered output.
TEST(WorkloadLauncher, ReturningWorkerEndsWithStatus1AndNoParentOutput) {
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    testing::internal::CaptureStdout();
    printf("parent line, not yet flushed\n");
    int pid = s.workload.launchWorkloadFuncI2(1, 2, [](int, int) {});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(capturedStdout(), "parent line, not yet flushed\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// After stopAllProcesses every child is gone and reaped: no process, no zombie.
TEST(WorkloadLauncher, StopLeavesNoChild) {
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    ProbeBoard board;
    std::vector<Launched> launched = launchProbes(s, board, std::min(machineCpus(), 8u));
    std::vector<pid_t> ids = s.workload.processIds();
    for (size_t i = 0; i < launched.size(); ++i) ASSERT_TRUE(board.waitReady(int(i)));
    s.workload.stopAllProcesses();
    EXPECT_TRUE(s.workload.processIds().empty());
    for (pid_t pid : ids) {
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1) << pid;
        EXPECT_EQ(errno, ESRCH) << pid;
    }
    s.workload.stopAllProcesses();  // empty list: nothing to do
    // Later rounds launch again.
    EXPECT_GT(s.workload.launchCoreWorkloadFunc(0, 0, &board[0], nullptr, nullptr, probeKernel), 0);
}

// Workers that take their time to end after a stop's signal (SIGTERM in these tests; the
// program's SIGKILL cannot be delayed): ready once their handling is in place.
void endsLateAfterStop(void* record, void*, void*) {
    struct sigaction late = {};
    late.sa_handler = [](int) {
        usleep(2300000);  // longer than a stop used to wait
        _exit(0);
    };
    sigaction(SIGTERM, &late, nullptr);
    static_cast<ProbeRecord*>(record)->ready = 1;
    for (;;) pause();
}

void neverEnds(void* record, void*, void*) {
    signal(SIGTERM, SIG_IGN);
    static_cast<ProbeRecord*>(record)->ready = 1;
    for (;;) pause();
}

// The stop's signal and wait as the program has them, whatever a test set.
struct StopAsTheProgram {
    ~StopAsTheProgram() {
        CWorkload::stopSignal = SIGKILL;
        CWorkload::exitWaitMs = 10000;
    }
};

// What follows a stop (the platform's restore) must find every load gone: the stop returns
// only once each has ended, however long that takes; one that outlasts the wait is named
// and left.
TEST(WorkloadLauncher, StopReturnsOnceEveryProcessHasEndedAndNamesOneThatDoesNot) {
    StopAsTheProgram restore;
    CWorkload::stopSignal = SIGTERM;
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    ProbeBoard board;
    int late = s.workload.launchCoreWorkloadFunc(0, 0, &board[0], nullptr, nullptr, endsLateAfterStop);
    ASSERT_GT(late, 0);
    ASSERT_TRUE(board.waitReady(0));
    testing::internal::CaptureStdout();
    s.workload.stopAllProcesses();
    EXPECT_EQ(capturedStdout(), "");
    errno = 0;
    const bool gone = kill(late, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE(gone) << "the stop returned while load " << late << " still ran";
    if (!gone) waitpid(late, nullptr, 0);

    CWorkload::exitWaitMs = 1000;
    int stuck = s.workload.launchCoreWorkloadFunc(0, 0, &board[1], nullptr, nullptr, neverEnds);
    ASSERT_GT(stuck, 0);
    ASSERT_TRUE(board.waitReady(1));
    testing::internal::CaptureStdout();
    s.workload.stopAllProcesses();
    EXPECT_EQ(capturedStdout(),
              "ERROR: Workload process " + std::to_string(stuck) + " has not ended 1 s after its kill.\n");
    EXPECT_TRUE(s.workload.processIds().empty());
    kill(stuck, SIGKILL);
    waitpid(stuck, nullptr, 0);
}

// The run's stop: a launch racing with it is either killed by it or refused, and after
// close() returns no load starts.
TEST(WorkloadLauncher, LaunchesRacingTheRunStopAreKilledOrRefused) {
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    ProbeBoard board;
    const size_t limit = std::min(machineCpus(), 8u);
    std::vector<int> batch;  // handles of the loads launched since the last stop
    bool earlierBatchesGone = true;
    std::atomic<int> launches{0};
    std::thread launcher([&] {
        for (int n = 0; n < 100000; ++n) {
            int pid = s.workload.launchCoreWorkloadFunc(0, 0, &board[n % int(limit)], nullptr, nullptr,
                                                        probeKernel);
            if (pid < 0) return;
            ++launches;
            int fd = openPidfd(pid);
            if (fd >= 0) batch.push_back(fd);
            if (batch.size() >= limit) {  // a peak-power round's stop
                s.workload.stopAllProcesses();
                earlierBatchesGone = allGoneWithin(batch, 0) && earlierBatchesGone;
                for (int f : batch) close(f);
                batch.clear();
            }
        }
    });
    // The stop comes while the launches go on.
    EXPECT_TRUE(waitUntil([&] { return launches > 0; }));
    s.workload.close();
    launcher.join();
    EXPECT_GT(launches.load(), 0);
    EXPECT_TRUE(earlierBatchesGone);
    EXPECT_TRUE(allGoneWithin(batch, 0));
    for (int f : batch) close(f);
    EXPECT_EQ(s.workload.launchCoreWorkloadFunc(0, 0, &board[0], nullptr, nullptr, probeKernel), -1);
    EXPECT_EQ(s.workload.launchWorkloadFuncI2(0, 0, [](int, int) {}), -1);
    EXPECT_TRUE(s.workload.processIds().empty());
    s.workload.open();
    EXPECT_GT(s.workload.launchWorkloadFuncI2(0, 0, [](int, int) { pause(); }), 0);
}

// Killing the process that launched the probes, by SIGKILL or by SIGTERM, leaves no probe
// alive: each is killed when its launcher dies.
TEST(WorkloadLauncher, NoProbeOutlivesItsLauncher) {
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        Server s(simSystemProfile("default"));
        ASSERT_TRUE(s.ok);
        ProbeBoard board;
        const unsigned count = std::min(machineCpus(), 4u);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        pid_t helper = fork();
        if (helper == 0) {
            // A launcher that dies of the signal, whatever an earlier test of this process
            // left blocked (the road blocks the stop signals for its signal thread).
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            close(pipeFds[0]);
            CWorkload w;
            w.setModel(s.model.get());
            for (unsigned i = 0; i < count; ++i) {
                int pid = w.launchCoreWorkloadFunc(0, i, &board[int(i)], nullptr, nullptr, probeKernel);
                if (write(pipeFds[1], &pid, sizeof pid) != sizeof pid) _exit(2);
            }
            for (;;) pause();
        }
        close(pipeFds[1]);
        std::vector<int> pidfds;
        for (unsigned i = 0; i < count; ++i) {
            int pid = -1;
            ASSERT_EQ(read(pipeFds[0], &pid, sizeof pid), ssize_t(sizeof pid));
            ASSERT_GT(pid, 0);
            ASSERT_TRUE(board.waitReady(int(i)));
            int fd = openPidfd(pid);
            ASSERT_GE(fd, 0);
            pidfds.push_back(fd);
        }
        close(pipeFds[0]);
        EXPECT_FALSE(allGoneWithin(pidfds, 0));  // alive while their launcher lives
        kill(helper, sig);
        waitpid(helper, nullptr, 0);
        EXPECT_TRUE(allGoneWithin(pidfds, int(kStateWait.count())));
        for (int fd : pidfds) killAndClose(fd);  // whatever the test found
    }
}

// The sibling tools: pinned, their words as arguments in 20-byte buffers, "qld" on
// standard input, an empty environment; a tool that is not there ends its child with 1.
TEST(WorkloadLauncher, SiblingToolsGetTheirWordsAndInput) {
    Server s(simSystemProfile("default"));
    ASSERT_TRUE(s.ok);
    FixtureRoot dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string out = dir / "out";
    const std::string tool = dir.text(
        "tool", "#!/bin/sh\necho \"$# $1 $2 $3 env=$(env | wc -l)\" > " + out + "\ncat >> " + out + "\n");
    chmod(tool.c_str(), 0755);
    const char* saved = CWorkload::coreToolPath;
    CWorkload::coreToolPath = tool.c_str();
    int pid = s.workload.launchCoreWorkload(0, 0, 70, true, false);
    CWorkload::coreToolPath = saved;
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "3 70 1 0 env=1\nqld");  // sh itself sets PWD
    saved = CWorkload::memoryToolPath;
    CWorkload::memoryToolPath = "/nonexistent/memkzt";
    pid = s.workload.launchMemoryWorkload(0, 0, 50);
    CWorkload::memoryToolPath = saved;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
