// zor-sim and zor-sim-state on a state file that another process damaged or holds: a lock
// that cannot be trusted stops both at once with a message, and a stop signal ends a run
// that waits for a lock another process holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "program_run.h"
#include "sim/sim_robust_mutex.h"
#include "state_lock_holder.h"
#include "wait_until.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN)
TEST(SimStateFileRuns, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-state is not built"; }
#else

constexpr size_t kHeaderBytes = 16384;
constexpr off_t kLockWordAt = 280;  // the table lock's first word, its holder's thread id

// A state file as a short run of zor-sim leaves it.
std::string stateFileOfARun(const FixtureRoot& dir, Env env = {kQuickClock}) {
    const std::string path = dir / "run.state";
    env.push_back({"ZOR_SIM_STATE", path});
    ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, {"-s"}, env, dir.path()));
    EXPECT_EQ(run.status, 0) << run.err;
    return path;
}

// Lock words no run leaves (a thread that cannot exist; the waiters' mark with no holder,
// which nobody would ever release): both programs refuse the file at once, with a message and
// a failing status, and leave it as it is.
TEST(SimStateFileRuns, UntrustedLockStopsBothProgramsAtOnce) {
    const struct {
        uint32_t word;
        const char* doubt;
    } cases[] = {
        {0x3FFFFFFF, "its lock is held by thread 1073741823, which cannot exist"},
        {0x80000000, "its lock word 0x80000000 marks waiters but names no holder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doubt);
        FixtureRoot dir;
        const std::string path = stateFileOfARun(dir);
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(pwrite(fd, &c.word, 4, kLockWordAt), 4);
        close(fd);
        const std::string before = readFile(path);
        const std::string refusal = "'" + path + "' cannot be trusted: " + c.doubt + "; not used\n";
        ProgramCall calls[] = {
            programCall(ZOR_SIM_BIN, {"-ct", "5", "-t", "1"}, {{"ZOR_SIM_STATE", path}, kQuickClock},
                        dir.path()),
            programCall(ZOR_SIM_STATE_BIN, {path, "msr:0x1a0@0"}),
        };
        for (ProgramCall& call : calls) {
            SCOPED_TRACE(call.program);
            call.timeLimitMs = int(kStateWait.count());
            ProgramRun run = runProgram(call);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(has(run.err, refusal)) << run.err;
            EXPECT_FALSE(has(run.out, "started")) << run.out;
            EXPECT_FALSE(has(run.out, "msr 0x1a0")) << run.out;
        }
        EXPECT_TRUE(readFile(path) == before) << "the file was changed";
    }
}

// Another process holds the table's lock and does not let go: a run waiting for it at
// start-up ends soon after SIGTERM, saying why its registers fail, on every profile, whether
// the first wait is the populators' (ndl and qrv lay out their DIMM thresholds) or the
// library's, and well before the patience of 10 s.
TEST(SimStateFileRuns, StopSignalEndsAWaitForALockAnotherProcessHolds) {
    for (const char* profile : {"default", "ndl", "qrv"}) {
        SCOPED_TRACE(profile);
        FixtureRoot dir;
        const Env env = {{"ZOR_SIM_PROFILE", profile}, kQuickClock};
        const std::string path = stateFileOfARun(dir, env);
        StateLockHolder holder(path, StateLockHolder::Which::Table);
        ASSERT_TRUE(holder.take());
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        void* page = mmap(nullptr, kHeaderBytes, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        ASSERT_NE(page, MAP_FAILED);
        const auto& lock = *reinterpret_cast<const pthread_mutex_t*>(static_cast<char*>(page) + kLockWordAt);

        bool waited = false;
        std::chrono::steady_clock::time_point signalled;
        Env runEnv = env;
        runEnv.push_back({"ZOR_SIM_STATE", path});
        ProgramCall call = programCall(ZOR_SIM_BIN, {"-ct", "5", "-t", "1"}, runEnv, dir.path());
        // At once: what zor-sim writes before it waits stays in its output buffer.
        call.actions = {{"", 0, [&](pid_t pid) {
                             waited = waitUntil([&] { return SimRobustMutex::waitedOn(lock); });
                             signalled = std::chrono::steady_clock::now();
                             kill(pid, SIGTERM);
                         }}};
        ProgramRun run = runProgram(call);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        munmap(page, kHeaderBytes);
        ASSERT_TRUE(waited) << "zor-sim never waited for the lock";
        EXPECT_LT(took, 5.0) << "the stop did not end the wait";
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_TRUE(has(run.err, "simulated server: state file '" + path +
                                     "': gave up waiting for its lock (held by thread " +
                                     std::to_string(holder.pid()) +
                                     "): the run is stopping; its registers fail from now on\n"))
            << run.err;
        EXPECT_FALSE(has(run.out, "started")) << run.out;
    }
}

#endif

}  // namespace
