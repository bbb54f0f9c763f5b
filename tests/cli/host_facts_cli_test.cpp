// What a host-fact command leaves behind, out of its process group too, ends with it, and
// nothing of the run's own ever does: a child the run had before (a wrapper's job), an orphan
// given to it as a container's process 1. A run killed in the middle of a command leaves
// nothing of the command either.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_stand_ins.h"
#include "process_state.h"
#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN)
TEST(HostFactLeftovers, ProgramsAreBuilt) { FAIL() << "zor-sim is not built"; }
#else

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A host-fact command that runs `first` (shell lines), leaves a child sleeping in a session of
// its own (its id in "pids"), writes a line to "calls" and answers.
void leavingHostCommand(const FixtureRoot& dir, const std::string& name, const std::string& first = "") {
    std::ofstream script(dir / name);
    script << "#!/bin/sh\n"
           << first << sessionChild(dir, 1000) << "echo call >> " << dir / "calls"
           << "\necho stand-in answer\n";
    script.close();
    ::chmod((dir / name).c_str(), 0755);
}

// Not for 1000 s after a failed case.
void killLeft(const std::vector<pid_t>& left) {
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}

TEST(HostFactLeftovers, EndWithTheCommandBesideAChildOfTheRunsOwn) {
    FixtureRoot dir;
    leavingHostCommand(dir, "dmidecode");
    // A wrapper starts a job, then becomes the run: the job is the run's child.
    const std::string own = dir / "own";
    const ProgramRun run = runProgram(programCall(
        "/bin/sh", {"-c", "sleep 1000 >/dev/null 2>&1 & echo $! > " + own + "; exec " ZOR_SIM_BIN " -s"},
        withStandIns(dir), dir.path()));
    const std::vector<pid_t> ownJob = pidsIn(own);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(linesIn(dir / "calls"), 3u) << "the stand-in did not run as every BIOS fact's command";
    EXPECT_EQ(pidsIn(dir / "pids").size(), 3u);
    const std::vector<pid_t> left = aliveAfter(pidsIn(dir / "pids"));
    EXPECT_EQ(left, std::vector<pid_t>{}) << "what the host-fact commands left lives on";
    killLeft(left);
    ASSERT_EQ(ownJob.size(), 1u);
    EXPECT_TRUE(alive(ownJob[0])) << "the run's own child was ended";
    ::kill(ownJob[0], SIGKILL);
}

// The run as process 1 of a process id namespace, which the kernel gives every orphan of the
// namespace: one that comes while a host-fact command runs (left by a command run in the
// container from outside) still lives once start-up is over.
TEST(HostFactLeftovers, OrphanGivenToTheRunAsAContainersFirstProcessLives) {
    const char* unshare = "/usr/bin/unshare";
    ASSERT_EQ(::access(unshare, X_OK), 0)
        << "no " << unshare << " (util-linux) to start the run in a namespace";
    ASSERT_EQ(std::system("command -v nsenter >/dev/null"), 0) << "no nsenter (util-linux) to enter it";
    FixtureRoot dir;
    // The first call waits (a while at most) for the orphan to come.
    leavingHostCommand(dir, "dmidecode",
                       "[ -s " + dir / "calls" + " ] || { : > " + dir / "ready" + "; n=0; until [ -e " +
                           dir / "go" + " ] || [ $n -ge 2000 ]; do sleep 0.01; n=$((n+1)); done; }\n");
    // The run ends by the test's stop once it has looked (or with unshare, killed by the runner).
    ProgramCall call = programCall(unshare, {"-pf", "--mount-proc", "--kill-child", ZOR_SIM_BIN, "-mon"},
                                   withStandIns(dir), dir.path());
    pid_t runPid = -1, orphan = -1;
    char orphanState = '?';  // when start-up is over
    call.actions.push_back({"", 0, [&](pid_t pid) {
                                if (!waitUntil([&] { return exists(dir / "ready"); })) return;
                                const std::vector<pid_t> runs = childrenOf(pid);
                                if (runs.size() != 1) return;
                                runPid = runs[0];
                                const std::string enter = "nsenter -t " + std::to_string(runPid) +
                                                          " -p -m -- sh -c 'sleep 1000 >/dev/null 2>&1 &'";
                                if (std::system(enter.c_str()) != 0) return;
                                waitUntil([&] {
                                    for (pid_t kid : childrenOf(runPid))
                                        if (readFile("/proc/" + std::to_string(kid) + "/comm") == "sleep\n")
                                            orphan = kid;
                                    return orphan > 0;
                                });
                                writeFile(dir / "go", "");
                            }});
    // Once the run has started, start-up and its host facts are over. The run's stop signals
    // are blocked and waited for, so the namespace's first process takes them.
    call.actions.push_back({"ZOR started.", 0, [&](pid_t) {
                                if (orphan > 0) orphanState = stateOf(orphan);
                                if (runPid > 0) ::kill(runPid, SIGINT);
                            }});
    const ProgramRun run = runProgram(call);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_GT(orphan, 0) << "no orphan came to the run";
    EXPECT_TRUE(orphanState != '?' && orphanState != 'Z')
        << "the orphan given to the run was ended during start-up (state " << orphanState << ")";
    // The ids in "pids" are the namespace's own, and its end takes whatever is left in it.
    EXPECT_EQ(linesIn(dir / "calls"), 3u);
}

// Signal 9 leaves the run no say: what the command started is ended all the same.
TEST(HostFactLeftovers, RunKilledMidCommandLeavesNothingOfIt) {
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "signal 9 to the run's process group (as timeout sends it)"
                           : "signal 9 to the run");
        FixtureRoot dir;
        hangingHostCommand(dir, "dmidecode");
        ProgramCall call = programCall(ZOR_SIM_BIN, {"-s"}, withStandIns(dir), dir.path());
        bool reached = false;
        call.actions.push_back({"", 0, [&](pid_t pid) {
                                    reached = waitUntil([&] { return pidsIn(dir / "pids").size() >= 3; });
                                    ::kill(group ? -pid : pid, SIGKILL);
                                }});
        const ProgramRun run = runProgram(call);
        EXPECT_TRUE(reached) << "the host command did not reach its hang";
        EXPECT_EQ(run.termSignal, SIGKILL);
        const std::vector<pid_t> left = aliveAfter(pidsIn(dir / "pids"));
        EXPECT_EQ(left, std::vector<pid_t>{}) << "what the host-fact command started outlived the run";
        killLeft(left);
    }
}

#endif

}  // namespace
