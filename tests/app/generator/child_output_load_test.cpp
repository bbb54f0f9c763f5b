// The workers' lines from their forked processes while another thread of the parent holds
// the standard output lock at the moment of the fork, half a row written: each line
// arrives, and it arrives alone (a child that went through the parent's stdio would write
// the parent's half row too, which the parent writes again itself).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "capture.h"
#include "wait_until.h"
#include "workload.h"
#include "workload_data.h"
#include "zorcli_sim_fixture.h"
#include "zorgen.h"

namespace {

// Set while a test wants the lock taken at its next fork.
std::atomic<bool> g_holdAtFork{false};
std::atomic<bool> g_lockWanted{false};
std::atomic<bool> g_lockHeld{false};

// Runs in the forking thread right before the fork (after the launcher's own flush): has the
// holder take the lock, and waits until it has.
void beforeFork() {
    if (!g_holdAtFork.exchange(false)) return;
    g_lockWanted = true;
    while (!g_lockHeld) std::this_thread::yield();
}

// What the thread holding standard output has written but not yet flushed at the fork.
const char* const kHalfRow = "half a monitor row, ";

// Standard output goes into a pipe while a thread stands ready to lock it at the fork and
// write half a row; the lock is released and the output put back at the end, whatever
// happened.
class HeldAtFork {
public:
    HeldAtFork() {
        static const bool registered = pthread_atfork(beforeFork, nullptr, nullptr) == 0;
        ok = registered && pipe2(m_pipe, O_CLOEXEC) == 0;
        if (!ok) return;
        fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(m_pipe[1], STDOUT_FILENO);
        g_lockWanted = false;
        g_lockHeld = false;
        m_holder = std::thread([this] {
            while (!g_lockWanted && !m_release) std::this_thread::yield();
            if (m_release) return;
            flockfile(stdout);
            fputs_unlocked(kHalfRow, stdout);
            g_lockHeld = true;
            while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            funlockfile(stdout);
        });
        g_holdAtFork = true;
    }
    ~HeldAtFork() {
        release();
        if (m_saved >= 0) {
            fflush(stdout);
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
        for (int fd : m_pipe)
            if (fd >= 0) close(fd);
    }

    // What arrived on standard output until `line` is there or the bound of a state wait passed.
    std::string readUntil(const std::string& line) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + kStateWait;
        while (got.find(line) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd in = {m_pipe[0], POLLIN, 0};
            if (poll(&in, 1, 50) <= 0) continue;
            char buf[512];
            ssize_t n = read(m_pipe[0], buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
        return got;
    }
    bool lockWasHeld() const { return g_lockHeld; }
    // Lets the holder end its row; what reaches standard output then.
    std::string release() {
        g_holdAtFork = false;
        m_release = true;
        if (m_holder.joinable()) m_holder.join();
        if (m_pipe[0] < 0) return "";
        fflush(stdout);
        std::string rest;
        pollfd in = {m_pipe[0], POLLIN, 0};
        char buf[512];
        ssize_t n;
        while (poll(&in, 1, 0) > 0 && (n = read(m_pipe[0], buf, sizeof buf)) > 0) rest.append(buf, size_t(n));
        return rest;
    }

    bool ok = false;

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
    std::atomic<bool> m_release{false};
    std::thread m_holder;
};

FpgaZOR::SimFpgaSetup oneCard() {
    FpgaZOR::SimFpgaSetup setup;
    setup.cards.push_back(FpgaZOR::defaultSimFpgaCard(0));
    return setup;
}

// A front end with one simulated card, its driver up, and a launcher over its model.
class ChildOutput : public testing::Test {
protected:
    ChildOutput() : fe(simSystemProfile("cvt_fpga"), oneCard()), gen(&fe.cli) {
        testing::internal::CaptureStdout();
        fe.cli.LoadDriver();
        fe.cli.InitFPGA();
        capturedStdout();
        workload.setModel(fe.model());
    }
    ~ChildOutput() override { workload.stopAllProcesses(); }

    SimFrontEnd fe;
    ZORGen gen;
    CWorkload workload;
};

_WORKLOAD_DATA g_unmappable;

TEST_F(ChildOutput, WorkerLinesArriveWhileAnotherThreadHoldsStandardOutputAtTheFork) {
    ASSERT_TRUE(fe.initialized);
    ASSERT_EQ(fe.cli.devices.size(), 1u);
    // More than any address space holds: the mapping fails at once.
    g_unmappable.memSize = 1ull << 62;
    const struct {
        const char* name;
        std::function<int(CWorkload&)> launch;
        const char* line;
    } cases[] = {
        {"memory worker's allocation failure",
         [](CWorkload& w) { return w.launchCoreWorkloadFunc(0, 0, &g_unmappable, ZORGen::MEMTestFunc); },
         "MEMTEST: Memory allocation failed (MemSize= 4611686018427387968).\n"},
        {"FPGA worker's start",
         [](CWorkload& w) { return w.launchWorkloadFuncI2(0, 100, ZORGen::FPGATestFunc); },
         "FPGA_0: Running GBS... "},
        {"FPGA worker's level without a row",
         [](CWorkload& w) { return w.launchWorkloadFuncI2(0, 40, ZORGen::FPGATestFunc); },
         "ERROR: Invalid FPGA power level index 6.\n"},
    };
    for (const auto& c : cases) {
        std::string got;
        bool held = false;
        int pid = -1;
        {
            HeldAtFork stdoutHeld;
            ASSERT_TRUE(stdoutHeld.ok);
            pid = c.launch(workload);
            if (pid > 0) got = stdoutHeld.readUntil(c.line);
            held = stdoutHeld.lockWasHeld();
            got += stdoutHeld.release();
        }
        workload.stopAllProcesses();
        SCOPED_TRACE(c.name);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(held) << "the lock was not taken at the fork";
        EXPECT_TRUE(Contains(got, c.line));
        size_t halves = 0;
        for (size_t at = got.find(kHalfRow); at != std::string::npos; at = got.find(kHalfRow, at + 1))
            ++halves;
        EXPECT_EQ(halves, 1u) << "the child wrote the parent's unflushed output: " << got;
    }
}

}  // namespace
