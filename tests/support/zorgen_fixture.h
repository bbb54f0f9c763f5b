#pragma once
// Helpers for generator tests: a front end on a simulated server prepared for a run (records
// built, kernel memory mapped once per process and given to every core record), recording
// test operations in place of the generator's own, and standard input fed from a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "capture.h"
#include "kernel_memory.h"
#include "placement.h"
#include "zorcli_sim_fixture.h"
#include "zorgen.h"

// The kernels' memory, mapped once for the test process (the program keeps its own for its
// lifetime too); null segment when it could not be mapped.
inline const KernelMemory& testKernelMemory() {
    static KernelMemory memory;
    static bool mapped = kernelmem::map(&memory) == kernelmem::MapResult::Mapped;
    (void)mapped;
    return memory;
}

// A simulated front end after init(), quiet, each core record holding the kernel arguments.
struct GenFrontEnd {
    explicit GenFrontEnd(const std::string& profile) : fe(profile) { prepare(); }
    // With these FPGA cards in place of the profile's.
    GenFrontEnd(const std::string& profile, const FpgaZOR::SimFpgaSetup& cards)
        : fe(simSystemProfile(profile), cards) {
        prepare();
    }
    ~GenFrontEnd() {
        ZORGen::m_workload.stopAllProcesses();
        fe.cli.quit();
    }
    ZORCli& cli() { return fe.cli; }

    SimFrontEnd fe;
    bool ready = false;

private:
    void prepare() {
        testing::internal::CaptureStdout();
        ready = fe.initialized && fe.cli.init();
        capturedStdout();
        fe.cli.quietMode = true;
        const KernelMemory& m = testKernelMemory();
        for (CCPUData& pkg : fe.cli.cpuData)
            for (CCoreData& core : pkg.cores)
                core.kernelArgs[0] = core.kernelArgs[1] = KernelArgs{m.segmentBase, m.roundAddress, m.aux};
        ready = ready && m.segmentBase != 0;
    }
};

// Test operations that record their calls ("cpu", "mem", "fpga", "turbo<type>", each with
// the start word at the call as "@0" or "@1") and return what the test asks for.
struct RecordedOps {
    static std::mutex lock;
    static std::vector<std::string> calls;
    static int cpuResult, memResult, fpgaResult;
    // Called inside the processor operation after it is recorded (null: nothing).
    static void (*onCpu)();

    static void note(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(what + "@" + std::to_string(ZORGen::startWord()));
    }
    static std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    static ZORGen::TestOps ops() {
        return {[] {
                    note("cpu");
                    if (onCpu) onCpu();
                    return cpuResult;
                },
                [] {
                    note("mem");
                    return memResult;
                },
                [] {
                    note("fpga");
                    return fpgaResult;
                },
                [](int type) {
                    note("turbo" + std::to_string(type));
                    return 0;
                }};
    }
    static void reset() {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
        cpuResult = memResult = fpgaResult = 0;
        onCpu = nullptr;
    }
};
inline std::mutex RecordedOps::lock;
inline std::vector<std::string> RecordedOps::calls;
inline int RecordedOps::cpuResult = 0;
inline int RecordedOps::memResult = 0;
inline int RecordedOps::fpgaResult = 0;
inline void (*RecordedOps::onCpu)() = nullptr;

// Puts the recording operations in place of the generator's for the guard's lifetime.
class RecordedOpsGuard {
public:
    RecordedOpsGuard() {
        RecordedOps::reset();
        ZORGen::testOps = RecordedOps::ops();
    }
    ~RecordedOpsGuard() { ZORGen::testOps = ZORGen::kRealTestOps; }
    RecordedOpsGuard(const RecordedOpsGuard&) = delete;
    RecordedOpsGuard& operator=(const RecordedOpsGuard&) = delete;
};

// Standard input reads `text` (then end of input, unless keepOpen) for the guard's lifetime;
// rest() gives what the code under test left unread.
class StdinFeed {
public:
    explicit StdinFeed(const std::string& text, bool keepOpen = false) {
        int fds[2] = {-1, -1};
        if (pipe(fds) != 0) return;
        if (write(fds[1], text.data(), text.size()) != ssize_t(text.size())) {
        }
        if (keepOpen)
            m_writer = fds[1];
        else
            close(fds[1]);
        m_saved = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }
    ~StdinFeed() {
        if (m_saved >= 0) {
            dup2(m_saved, STDIN_FILENO);
            close(m_saved);
        }
        if (m_writer >= 0) close(m_writer);
    }
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

    std::string rest() {
        if (m_writer >= 0) {
            close(m_writer);
            m_writer = -1;
        }
        std::string out;
        char c;
        while (read(STDIN_FILENO, &c, 1) == 1) out += c;
        return out;
    }

private:
    int m_saved = -1;
    int m_writer = -1;
};
