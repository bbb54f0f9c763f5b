// Whole runs of zor-sim: the run time's end, the stop signals (once, twice, mixed), the
// loads on exactly the chosen processors and none left behind, and the platform settings
// restored in the simulated server's state file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "process_handles.h"
#include "host_stand_ins.h"
#include "process_state.h"
#include "program_run.h"
#include "text_count.h"
#include "wait_until.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN)
TEST(ProgramRuns, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-state is not built"; }
#else

// Core turbo (its disable bit) and the uncore ratio limits, as package 0 sees them.
const std::vector<std::string> kSettings = {"msr:0x1a0@0", "msr:0x620@0"};

// What a fresh simulated server holds, as a run that changes nothing leaves it.
std::string freshSettings() {
    FixtureRoot dir;
    runProgram(programCall(ZOR_SIM_BIN, {"-s"}, {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock}, dir.path()));
    return simState(dir / "state", kSettings);
}

std::set<int> affinityOf(pid_t pid) {
    std::set<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(pid, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.insert(c);
    return cpus;
}

// The loads of a run, with handles on them: whatever the test finds, every load it saw is
// ended when it is done with them.
struct Loads {
    std::vector<pid_t> pids;
    std::vector<int> handles;
    ~Loads() {
        for (int fd : handles)
            if (fd >= 0) killAndClose(fd);
    }
    // Whether the load is gone now (a handle that could not be opened: it was gone then).
    bool gone(size_t i) const { return handles[i] < 0 || allGoneWithin({handles[i]}, 0); }
};

// Waits until `expected` loads run, each pinned to one processor: the loads start one after
// another, and each pins itself after its fork, so it shows the tool's processors first.
void waitForPinnedLoads(pid_t pid, size_t expected, Loads* loads) {
    waitUntil([&] {
        loads->pids = childrenOf(pid);
        return loads->pids.size() >= expected &&
               std::all_of(loads->pids.begin(), loads->pids.end(),
                           [](pid_t l) { return affinityOf(l).size() == 1; });
    });
    for (pid_t l : loads->pids) loads->handles.push_back(openPidfd(l));
}

// No load the test saw is left once the run has ended: the stop waits for them.
void expectNoneOutlivedTheRun(const Loads& loads) {
    for (size_t i = 0; i < loads.pids.size(); ++i)
        EXPECT_TRUE(loads.gone(i)) << "load " << loads.pids[i] << " outlived the run";
}

struct Observed {
    Loads loads;
    std::string settings;
};

TEST(ProgramRuns, TimedRunExpiresStopsOnceAndRestoresTurboAndUncore) {
    const std::string fresh = freshSettings();
    const Shape shape = defaultShape();
    FixtureRoot dir;
    Observed seen;
    ProgramCall call = programCall(ZOR_SIM_BIN, {"-ct", "5", "-b", "0", "-u", "20", "-t", "2", "-mon"},
                                   {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock}, dir.path());
    call.actions.push_back({"ZOR started.", 0, [&](pid_t pid) {
                                waitForPinnedLoads(pid, size_t(shape.cores * shape.threads), &seen.loads);
                                seen.settings = simState(dir / "state", kSettings);
                            }});
    ProgramRun run = runProgram(call);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const size_t expired = run.out.find("Timer expired.");
    ASSERT_NE(expired, std::string::npos) << run.out;
    EXPECT_LT(expired, run.out.find("ZOR stopped."));
    EXPECT_EQ(occurrences(run.out, "ZOR stopped."), 1u);
    EXPECT_FALSE(seen.loads.pids.empty());
    EXPECT_NE(seen.settings, fresh) << "-b 0 -u 20 changed nothing during the run";
    EXPECT_EQ(simState(dir / "state", kSettings), fresh);
    expectNoneOutlivedTheRun(seen.loads);
}

struct SignalCase {
    const char* name;
    std::vector<int> signals;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class ProgramSignals : public testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignals, StopSignalEndsTheRunOnceWithStatusZeroLoadsGoneSettingsRestored) {
    const std::string fresh = freshSettings();
    const Shape shape = defaultShape();
    FixtureRoot dir;
    Observed seen;
    ProgramCall call = programCall(ZOR_SIM_BIN, {"-ct", "5", "-b", "0", "-u", "20", "-mon"},
                                   {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock}, dir.path());
    call.actions.push_back({"ZOR started.", 0, [&](pid_t pid) {
                                waitForPinnedLoads(pid, size_t(shape.cores * shape.threads), &seen.loads);
                            }});
    for (int sig : GetParam().signals) call.actions.push_back({"ZOR started.", 50, sendSignal(sig)});
    ProgramRun run = runProgram(call);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(occurrences(run.out, "ZOR stopped."), 1u) << run.out;
    EXPECT_EQ(run.out.find("Timer expired."), std::string::npos);
    EXPECT_FALSE(seen.loads.pids.empty());
    expectNoneOutlivedTheRun(seen.loads);
    EXPECT_EQ(simState(dir / "state", kSettings), fresh);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignals,
                         testing::Values(SignalCase{"SIGINT", {SIGINT}}, SignalCase{"SIGTERM", {SIGTERM}},
                                         SignalCase{"SIGHUP", {SIGHUP}}, SignalCase{"SIGQUIT", {SIGQUIT}},
                                         SignalCase{"TwoSIGINT", {SIGINT, SIGINT}},
                                         SignalCase{"SIGTERMThenSIGINT", {SIGTERM, SIGINT}}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

struct StartUpStopCase {
    const char* name;
    std::vector<std::string> args;
    bool group;  // Ctrl-C: the signal to the whole process group, else to the program
    int call;    // the host-fact call that runs when the signal comes
    bool hostile;
};

void PrintTo(const StartUpStopCase& c, std::ostream* out) { *out << c.name; }

class ProgramStartUpStop : public testing::TestWithParam<StartUpStopCase> {};

// A stop during start-up ends start-up: no report, no start line, no load, the platform as
// it was, the stop's status; the program is gone within a second of the signal (no thread
// ran, so the stop has no pauses of its own), however long the host-fact commands would
// take, and none of their processes is left.
TEST_P(ProgramStartUpStop, EndsItWithinASecondWithNoHostCommandLeft) {
    const StartUpStopCase& c = GetParam();
    const std::string fresh = freshSettings();
    FixtureRoot dir;
    slowHostCommand(dir, "dmidecode", c.call, c.hostile);
    ProgramCall call = programCall(ZOR_SIM_BIN, c.args, withStandIns(dir), dir.path());
    using Clock = std::chrono::steady_clock;
    Clock::time_point signalled{};
    bool reached = false;
    call.actions.push_back({"", 0, [&](pid_t pid) {
                                reached = waitUntil([&] { return linesIn(dir / "calls") >= size_t(c.call); });
                                ::kill(c.group ? -pid : pid, SIGINT);
                                signalled = Clock::now();
                            }});
    ProgramRun run = runProgram(call);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    ASSERT_TRUE(reached) << "the host command was not run: " << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("started."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("System Info:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("init failed"), std::string::npos) << run.out;
    EXPECT_LT(took.count(), 1000) << run.out;
    EXPECT_EQ(linesIn(dir / "calls"), size_t(c.call)) << "a host command ran after the stop";
    EXPECT_EQ(aliveAfter(pidsIn(dir / "pids")), std::vector<pid_t>{}) << "host command processes left";
    EXPECT_EQ(simState(dir / "state", kSettings), fresh);
}

const std::vector<std::string> kRunArgs = {"-ct", "5", "-b", "0", "-u", "20", "-mon"};

INSTANTIATE_TEST_SUITE_P(
    HostFacts, ProgramStartUpStop,
    testing::Values(StartUpStopCase{"RunFirstCall", kRunArgs, false, 1, false},
                    StartUpStopCase{"InfoOnlyFirstCall", {"-s"}, false, 1, false},
                    StartUpStopCase{"RunCtrlCFirstCallHostile", kRunArgs, true, 1, true},
                    StartUpStopCase{"InfoOnlyCtrlCFirstCallHostile", {"-s"}, true, 1, true},
                    StartUpStopCase{"RunSecondCallHostile", kRunArgs, false, 2, true},
                    StartUpStopCase{"InfoOnlyLastCall", {"-s"}, false, 3, false}),
    [](const testing::TestParamInfo<StartUpStopCase>& info) { return std::string(info.param.name); });

// A host-fact command that never ends holds start-up 5 s at most, counted from the first host
// fact: then it is ended with all it started (out of its group too), the commands after it are
// not started, and one line names it; its facts are unknown (the line it printed is not taken),
// and the run goes on as ever. This is the real bound, so every case takes it.
TEST(HostFacts, CommandThatNeverEndsIsGivenUpOnAfterFiveSecondsAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int runSeconds;
        bool inventory;  // whether it shows the system section
    } cases[] = {
        {"timed run", {"-ct", "5", "-t", "3", "-q"}, 3, false},
        {"system info", {"-s"}, 0, true},
    };
    using Clock = std::chrono::steady_clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        hangingHostCommand(dir, "dmidecode");
        // The stand-in sleeps 1000 s: a run that ends well within the runner's limit was not
        // held by it, however slow a loaded machine makes the rest of the run.
        ProgramCall call = programCall(ZOR_SIM_BIN, c.args, withStandIns(dir), dir.path());
        call.timeLimitMs = 120000;
        const Clock::time_point start = Clock::now();
        ProgramRun run = runProgram(call);
        const auto took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_FALSE(run.timedOut) << "start-up held by the host command";
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err,
                  "Host facts: gave up after 5 s on \"dmidecode -s bios-vendor\"; its fact and 2 more are "
                  "unknown.\n");
        EXPECT_GE(took, 5.0 + c.runSeconds);
        EXPECT_EQ(linesIn(dir / "calls"), 1u) << "a host command ran after the bound";
        EXPECT_EQ(pidsIn(dir / "pids").size(), 3u) << "the host command did not reach its hang";
        const std::vector<pid_t> left = aliveAfter(pidsIn(dir / "pids"));
        EXPECT_EQ(left, std::vector<pid_t>{}) << "host command processes left";
        for (pid_t pid : left) ::kill(pid, SIGKILL);  // not for 1000 s after a failed case
        EXPECT_FALSE(has(run.out, "stand-in answer")) << run.out;
        // The BIOS facts are unknown, as any fact a host command does not give is shown.
        const size_t bios = run.out.find("BIOS Version:");
        EXPECT_EQ(bios != std::string::npos, c.inventory) << run.out;
        if (bios == std::string::npos) continue;
        const size_t value = run.out.find_first_not_of(' ', bios + std::strlen("BIOS Version:"));
        EXPECT_EQ(run.out.substr(value, run.out.find('\n', bios) - value), ", , ");
    }
}

// The stop's two pauses (after the loads, after the monitor) last a second each at real
// time; the simulated server's clock scale shortens them.
TEST(ProgramRuns, StopPausesLastASecondEachUnlessTheSimulatedClockIsScaled) {
    using Clock = std::chrono::steady_clock;
    auto stopTime = [](Env env) {
        FixtureRoot dir;
        env.emplace_back("ZOR_SIM_STATE", dir / "state");
        Clock::time_point sent;
        ProgramCall call = programCall(ZOR_SIM_BIN, {"-ct", "5", "-cpucore", "0x1", "-mon"}, env, dir.path());
        call.actions.push_back({"ZOR started.", 50, [&sent](pid_t pid) {
                                    sent = Clock::now();
                                    ::kill(pid, SIGINT);
                                }});
        ProgramRun run = runProgram(call);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(occurrences(run.out, "ZOR stopped."), 1u) << run.out;
        return std::chrono::duration<double>(Clock::now() - sent).count();
    };
    const double real = stopTime({});
    const double quick = stopTime({kQuickClock});
    EXPECT_GE(real, 2.0);
    EXPECT_LT(quick, real - 1.5) << "the scaled stop took " << quick << " s, the real one " << real << " s";
}

struct LoadCase {
    const char* name;
    std::vector<std::string> masks;
    int loadsPerCore;  // 0: one per logical processor of the machine's
    int cores;         // 0: every core
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class ProgramLoads : public testing::TestWithParam<LoadCase> {};

// Processor time after which a load has left its start behind and runs its kernel: 20 ms.
constexpr uint64_t kLoadRanNanos = 20000000;

// The default server follows this machine's processors: every load is pinned to one of
// them, one load per processor chosen, each busy all the time, and none left afterwards.
// The run ends by a stop once the loads have been looked at, so that a loaded machine that
// is slow to start them cannot end the run in the middle of the looks.
TEST_P(ProgramLoads, LoadsRunPinnedOnTheChosenSlotsAtFullPowerAndEndWithTheRun) {
    const LoadCase& c = GetParam();
    const Shape shape = defaultShape();
    const size_t expected =
        size_t((c.cores ? c.cores : shape.cores) * (c.loadsPerCore ? c.loadsPerCore : shape.threads));
    FixtureRoot dir;
    Loads loads;
    std::vector<std::set<int> > pins;
    std::vector<int> busy;  // looks that found the load waiting
    std::vector<std::string> args = {"-ct", "5", "-cp", "100"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    ProgramCall call =
        programCall(ZOR_SIM_BIN, args, {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock}, dir.path());
    call.actions.push_back({"ZOR started.", 0, [&](pid_t pid) {
                                waitForPinnedLoads(pid, expected, &loads);
                                // Looked at once each is in its loop: it has had processor
                                // time of its own after pinning itself.
                                waitUntil([&] {
                                    return std::all_of(loads.pids.begin(), loads.pids.end(),
                                                       [](pid_t l) { return ranNanos(l) >= kLoadRanNanos; });
                                });
                                for (pid_t l : loads.pids) {
                                    pins.push_back(affinityOf(l));
                                    busy.push_back(0);
                                }
                                // A full-power load never waits for anything but a processor
                                // (the machine may be shared, so its share is not measured).
                                constexpr int kLooks = 20;
                                for (int look = 0; look < kLooks; ++look) {
                                    for (size_t i = 0; i < loads.pids.size(); ++i)
                                        busy[i] += stateOf(loads.pids[i]) == 'R' ? 0 : 1;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                }
                            }});
    call.actions.push_back({"ZOR started.", 0, sendSignal(SIGINT)});
    ProgramRun run = runProgram(call);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(occurrences(run.out, "ZOR stopped."), 1u) << run.out;
    expectNoneOutlivedTheRun(loads);
    ASSERT_EQ(loads.pids.size(), expected) << "cores " << shape.cores << ", threads " << shape.threads;
    std::set<int> cpus;
    for (size_t i = 0; i < loads.pids.size(); ++i) {
        ASSERT_EQ(pins[i].size(), 1u) << "load " << loads.pids[i] << " is not pinned to one processor";
        cpus.insert(*pins[i].begin());
        EXPECT_EQ(busy[i], 0) << "load " << loads.pids[i] << " was seen waiting";
    }
    EXPECT_EQ(cpus.size(), loads.pids.size()) << "two loads share a processor";
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ProgramLoads,
    testing::Values(LoadCase{"Everything", {}, 0, 0}, LoadCase{"CoreZero", {"-cpucore", "0x1"}, 0, 1},
                    LoadCase{"SlotZero", {"-cputhr", "0x1"}, 1, 0},
                    LoadCase{"CoreOneSlotOne", {"-cpucore", "0x2", "-cputhr", "0x2"}, 1, 1}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

#endif

}  // namespace
