// One run per server: a run that may change the platform holds it to its end; a second such
// run on the same server is refused at once, naming the holder, with nothing written and no
// log opened, so the server is left as the first run found it; -s is such a run (its start-up
// clears thermal logs and programs counters). What changes nothing (-h, -v, a refused command
// line) runs beside a holder as ever, a killed holder leaves no hold, and private state files
// never meet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program_run.h"
#include "server_holder.h"
#include "state_lock_holder.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN) || !defined(ZOR_BIN)
TEST(ServerHold, ProgramsAreBuilt) { FAIL() << "zor, zor-sim or zor-sim-state is not built"; }
#else

// What two runs on one server could undo for each other: core turbo, the uncore ratio limits
// and the counter controls the monitor programs.
const std::vector<std::string> kSharedSettings = {"msr:0x1a0@0", "msr:0x620@0", "msr:0x38d@0", "msr:0x38f@0"};

std::string holdRefusal(pid_t holder) {
    return "Error: this server is held by another run (process " + std::to_string(holder) +
           "); nothing was changed.\n";
}

bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Runs `first` on the server of `env` and, once it has started, calls `beside` with its
// process id; then stops it with Ctrl-C. The first run's result. Its start line reaches the
// pipe only with output that follows it at once: a load's or the monitor's.
ProgramRun whileRunning(const std::vector<std::string>& first, const Env& env, const std::string& cwd,
                        const std::function<void(pid_t)>& beside) {
    ProgramCall call = programCall(ZOR_SIM_BIN, first, env, cwd);
    call.actions.push_back({"ZOR started.", 0, [&beside](pid_t pid) {
                                beside(pid);
                                ::kill(pid, SIGINT);
                            }});
    return runProgram(call);
}

struct Overlap {
    const char* name;
    std::vector<std::string> first;
    std::vector<std::string> second;
    friend void PrintTo(const Overlap& c, std::ostream* out) { *out << c.name; }
};

class OverlappingRuns : public testing::TestWithParam<Overlap> {};

TEST_P(OverlappingRuns, SecondIsRefusedAtOnceAndTheServerIsLeftAsFound) {
    const Overlap& c = GetParam();
    FixtureRoot dir;
    const Env env = {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock};
    runProgram(programCall(ZOR_SIM_BIN, {"-s"}, env, dir.path()));
    const std::string found = simState(dir / "state", kSharedSettings);
    ASSERT_NE(found, "");

    std::vector<std::string> second = c.second;
    for (const char* word : {"-log", "-logdir", "logs"}) second.push_back(word);
    ProgramRun refused;
    pid_t holder = 0;
    const ProgramRun run = whileRunning(c.first, env, dir.path(), [&](pid_t pid) {
        holder = pid;
        refused = runProgram(programCall(ZOR_SIM_BIN, second, env, dir.path()));
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NE(holder, 0) << "the first run never started:\n" << run.out << run.err;
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, holdRefusal(holder));
    EXPECT_EQ(refused.out, "") << "the refused run said more than its one line";
    EXPECT_FALSE(pathExists(dir / "logs")) << "the refused run made its log directory";
    EXPECT_EQ(simState(dir / "state", kSharedSettings), found);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OverlappingRuns,
    testing::Values(
        Overlap{"LoadBesideLoad",
                {"-ct", "5", "-cpucore", "1", "-b", "0", "-u", "20", "-t", "60"},
                {"-ct", "5", "-cpucore", "1", "-b", "1", "-u", "24", "-t", "4"}},
        Overlap{"LoadBesideMonitor", {"-mon", "-quib", "-t", "60"}, {"-ct", "5", "-cpucore", "1", "-t", "4"}},
        Overlap{"MonitorBesideLoad", {"-ct", "5", "-cpucore", "1", "-t", "60"}, {"-mon", "-quib", "-t", "4"}},
        Overlap{"SettingsBesideAMonitor", {"-mon", "-t", "60"}, {"-b", "0", "-u", "20", "-t", "1"}},
        Overlap{"VoltageRampBesideAMonitor", {"-mon", "-t", "60"}, {"-ct", "2", "-t", "1"}},
        Overlap{"SystemInfoBesideAMonitor", {"-mon", "-quib", "-t", "60"}, {"-s"}},
        Overlap{"SystemInfoBesideALoad", {"-ct", "5", "-cpucore", "1", "-t", "60"}, {"-s", "-noclear"}}),
    [](const testing::TestParamInfo<Overlap>& info) { return std::string(info.param.name); });

TEST(ServerHold, WhatChangesNothingRunsBesideAHolderAsEver) {
    FixtureRoot dir;
    const Env env = {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock};
    struct Beside {
        std::vector<std::string> args;
        int status;
        std::string shown;
    };
    const Beside runs[] = {{{"-v"}, 1, "Release Date:"}, {{"-ct", "9"}, 1, "Invalid -ct 9\n"}};
    std::vector<ProgramRun> seen;
    const ProgramRun run = whileRunning({"-mon", "-t", "60"}, env, dir.path(), [&](pid_t) {
        for (const Beside& b : runs)
            seen.push_back(runProgram(programCall(ZOR_SIM_BIN, b.args, env, dir.path())));
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_EQ(seen.size(), std::size(runs));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(runs[i].args[0]);
        EXPECT_EQ(seen[i].status, runs[i].status) << seen[i].out << seen[i].err;
        EXPECT_TRUE(has(seen[i].out, runs[i].shown)) << seen[i].out;
        EXPECT_FALSE(has(seen[i].err, "held")) << seen[i].err;
    }
}

// zor-sim holds its server before it reads or writes anything of the state file: a run refused
// for another's hold leaves every byte of it as it was. Not the table (the populators of ndl
// read and write it, and wait for its lock while another process holds that), not the layout
// (a file of another server's, or an empty one, that the holder keeps open alone).
TEST(ServerHold, RefusedRunLeavesEveryByteOfTheStateFileAsItWas) {
    struct File {
        const char* name;
        const char* madeOn;  // the profile of the run that made it; null: an empty file
        bool tableLocked;    // another process holds the table's lock meanwhile
    };
    const File files[] = {
        {"this server's, its table's lock held by another process", "ndl", true},
        {"another server's", "default", false},
        {"empty", nullptr, false},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        FixtureRoot dir;
        const std::string path = dir / "state";
        if (f.madeOn) {
            const Env made = {{"ZOR_SIM_PROFILE", f.madeOn}, {"ZOR_SIM_STATE", path}, kQuickClock};
            ASSERT_EQ(runProgram(programCall(ZOR_SIM_BIN, {"-s"}, made, dir.path())).status, 0);
        }
        ServerHolder holder(path, false);
        ASSERT_TRUE(holder.held());
        std::unique_ptr<StateLockHolder> table;
        if (f.tableLocked) {
            table = std::make_unique<StateLockHolder>(path, StateLockHolder::Which::Table);
            ASSERT_TRUE(table->take());
        }
        const std::string before = readFile(path);
        const Env env = {{"ZOR_SIM_PROFILE", "ndl"}, {"ZOR_SIM_STATE", path}, kQuickClock};
        const ProgramRun refused =
            runProgram(programCall(ZOR_SIM_BIN, {"-ct", "5", "-cpucore", "1", "-t", "4"}, env, dir.path()));
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, holdRefusal(holder.pid()));
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(readFile(path) == before) << "the refused run changed the state file";
    }
}

TEST(ServerHold, RunKilledWithSignalNineLeavesNoHold) {
    FixtureRoot dir;
    const Env env = {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock};
    ProgramCall call = programCall(ZOR_SIM_BIN, {"-ct", "5", "-cpucore", "1", "-t", "60"}, env, dir.path());
    call.actions.push_back({"ZOR started.", 0, sendSignal(SIGKILL)});
    const ProgramRun killed = runProgram(call);
    ASSERT_EQ(killed.termSignal, SIGKILL) << killed.out << killed.err;
    const ProgramRun next = runProgram(programCall(ZOR_SIM_BIN, {"-t", "1", "-q"}, env, dir.path()));
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(next.err, "");
}

TEST(ServerHold, PrivateStateFilesNeverMeet) {
    FixtureRoot dir;
    const Env env = {kQuickClock};
    ProgramRun beside;
    const ProgramRun run = whileRunning({"-mon", "-t", "60"}, env, dir.path(), [&](pid_t) {
        beside = runProgram(programCall(ZOR_SIM_BIN, {"-b", "0", "-t", "1", "-q"}, env, dir.path()));
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(beside.status, 0) << beside.out << beside.err;
}

// The real program holds the machine through /run/zor.lock before it reaches anything else.
TEST(ServerHold, RealProgramIsRefusedWhileTheMachinesLockFileIsHeld) {
    FixtureRoot dir;
    ServerHolder other("/run/zor.lock", false);
    ASSERT_TRUE(other.held()) << "another process holds /run/zor.lock";
    const ProgramRun run = runProgram(programCall(ZOR_BIN, {"-ct", "5", "-t", "1"}, {}, dir.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, holdRefusal(other.pid()));
    EXPECT_EQ(run.out, "");
}

#endif

}  // namespace
