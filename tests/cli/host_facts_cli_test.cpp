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
    script << standInStart(dir) << first << sessionChild(1000) << "echo call >> " << dir / "calls"
           << "\necho stand-in answer\n";
    script.close();
    ::chmod((dir / name).c_str(), 0755);
}

// Whether the run may make a process id namespace, as root may; a container's root often may
// not (here: the right taken from the run).
struct Rights {
    const char* name;
    std::vector<std::string> prefix;  // the words that start the run, before its program
    // The run's words: the prefix's, then zor-sim's and its arguments'.
    std::vector<std::string> run(std::vector<std::string> args) const {
        std::vector<std::string> words = prefix;
        words.push_back(ZOR_SIM_BIN);
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }
};
const Rights kRights[] = {
    {"the run may make a process id namespace", {}},
    {"the run may not make a process id namespace", {"/usr/bin/setpriv", "--bounding-set", "-sys_admin"}},
};

// The words as a shell line (none holds a blank or a quote).
std::string shellLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

TEST(HostFactLeftovers, EndWithTheCommandBesideAChildOfTheRunsOwn) {
    for (const Rights& rights : kRights) {
        SCOPED_TRACE(rights.name);
        FixtureRoot dir;
        const LeftEnder leftEnded(dir / "pids", "sleep");
        leavingHostCommand(dir, "dmidecode");
        // A wrapper starts a job, then becomes the run: the job is the run's child.
        const std::string own = dir / "own";
        const ProgramRun run = runProgram(programCall("/bin/sh",
                                                      {"-c", "sleep 1000 >/dev/null 2>&1 & echo $! > " + own +
                                                                 "; exec " + shellLine(rights.run({"-s"}))},
                                                      withStandIns(dir), dir.path()));
        const LeftEnder ownEnded(own, "sleep");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(linesIn(dir / "calls"), 3u) << "the stand-in did not run as every BIOS fact's command";
        EXPECT_EQ(pidsIn(dir / "pids").size(), 3u);
        EXPECT_EQ(aliveAfter(pidsIn(dir / "pids")), std::vector<pid_t>{})
            << "what the host-fact commands left lives on";
        const std::vector<pid_t> ownJob = pidsIn(own);
        ASSERT_EQ(ownJob.size(), 1u);
        EXPECT_TRUE(alive(ownJob[0])) << "the run's own child was ended";
    }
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
    for (const Rights& rights : kRights)
        for (const bool group : {false, true}) {
            SCOPED_TRACE(std::string(rights.name) +
                         (group ? ", signal 9 to the run's process group (as timeout sends it)"
                                : ", signal 9 to the run"));
            FixtureRoot dir;
            const LeftEnder leftEnded(dir / "pids", "sleep");
            hangingHostCommand(dir, "dmidecode");
            // setpriv runs it in its own place, under its id.
            const std::vector<std::string> words = rights.run({"-s"});
            ProgramCall call = programCall(words[0], std::vector<std::string>(words.begin() + 1, words.end()),
                                           withStandIns(dir), dir.path());
            bool reached = false;
            call.actions.push_back({"", 0, [&](pid_t pid) {
                                        reached = waitUntil([&] { return pidsIn(dir / "pids").size() >= 3; });
                                        ::kill(group ? -pid : pid, SIGKILL);
                                    }});
            const ProgramRun run = runProgram(call);
            EXPECT_TRUE(reached) << "the host command did not reach its hang";
            EXPECT_EQ(run.termSignal, SIGKILL);
            EXPECT_EQ(aliveAfter(pidsIn(dir / "pids")), std::vector<pid_t>{})
                << "what the host-fact command started outlived the run";
        }
}

// The keeper killed in the middle of a command (a kill by the program's name takes it too):
// the command and all it started end with it, and the run goes on to the next command.
TEST(HostFactLeftovers, KeeperKilledMidCommandLeavesNothingOfIt) {
    FixtureRoot dir;
    const LeftEnder leftEnded(dir / "pids", "sleep");
    // The first call hangs once it has started its processes; the others answer at once.
    writeScript(dir / "dmidecode",
                standInStart(dir) + "if [ ! -e " + dir / "calls" + " ]; then\necho call >> " + dir / "calls" +
                    "\n" + sessionChild(1000) + recordedJob("sleep 1000") + "\n" + kRecordOwnId +
                    "\nwait\nfi\necho call >> " + dir / "calls" + "\necho stand-in answer\n");
    ProgramCall call = programCall(ZOR_SIM_BIN, {"-s"}, withStandIns(dir), dir.path());
    pid_t keeper = -1;
    call.actions.push_back({"", 0, [&](pid_t pid) {
                                if (!waitUntil([&] { return pidsIn(dir / "pids").size() >= 3; })) return;
                                keeper = childNamed(pid, "zor-keeper");
                                if (keeper > 0) ::kill(keeper, SIGKILL);
                            }});
    const ProgramRun run = runProgram(call);
    ASSERT_GT(keeper, 0) << "no keeper of a hanging command was found";
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(linesIn(dir / "calls"), 3u) << "the run did not go on to the next commands";
    EXPECT_EQ(pidsIn(dir / "pids").size(), 3u);
    EXPECT_EQ(aliveAfter(pidsIn(dir / "pids")), std::vector<pid_t>{})
        << "what the command started outlived its keeper";
}

// Where /bin/sh is bash, which runs a lone command without a fork, the host-fact command
// itself is the shell's process: it still dies of its own signals as any command does, the
// SIGPIPE of writing on once its line is read or its own kill, and every fact is read.
TEST(HostFactSignals, CommandsDieOfTheirOwnSignalsWhereShIsBash) {
    const char* unshare = "/usr/bin/unshare";
    ASSERT_EQ(::access(unshare, X_OK), 0) << "no " << unshare << " (util-linux) to bind bash over /bin/sh";
    ASSERT_EQ(::access("/bin/bash", X_OK), 0) << "no /bin/bash to bind over /bin/sh";
    struct StandIn {
        const char* name;
        const char* after;  // what it does once it has printed its line
    } standIns[] = {
        {"writes on", "while :; do echo more; done\n"},
        {"kills itself", "kill -TERM $$; exec sleep 1000\n"},
    };
    for (const Rights& rights : kRights)
        for (const StandIn& standIn : standIns) {
            SCOPED_TRACE(std::string(rights.name) + ", a stand-in that " + standIn.name);
            FixtureRoot dir;
            writeScript(dir / "dmidecode", std::string("#!/bin/sh\necho \"Vendor-$2\"\n") + standIn.after);
            std::vector<std::string> words = {unshare,
                                              "-m",
                                              "--propagation",
                                              "private",
                                              "sh",
                                              "-c",
                                              "mount --bind /bin/bash /bin/sh && exec \"$0\" \"$@\""};
            const std::vector<std::string> run = rights.run({"-s"});
            words.insert(words.end(), run.begin(), run.end());
            const ProgramRun ran =
                runProgram(programCall(words[0], std::vector<std::string>(words.begin() + 1, words.end()),
                                       withStandIns(dir), dir.path()));
            EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
            EXPECT_FALSE(has(ran.err, "gave up")) << ran.err;
            EXPECT_TRUE(has(ran.out, "Vendor-bios-vendor, Vendor-bios-version, Vendor-bios-release-date"))
                << ran.out;
        }
}

// A run that has no /proc of its own namespace to look at: what a command leaves in a session
// of its own is gone by the time the run has started all the same.
TEST(HostFactLeftovers, EndWithTheCommandWithoutAProcOfTheRunsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> words;  // the run's, its program first
        bool forks;                      // whether the run is the child of the program started
    } cases[] = {
        {"/proc unmounted",
         {"/usr/bin/unshare", "-m", "--propagation", "private", "sh", "-c",
          "umount -l /proc && exec \"$0\" -mon", ZOR_SIM_BIN},
         false},
        {"a process id namespace of its own, without its /proc",
         {"/usr/bin/unshare", "-pf", "--kill-child", ZOR_SIM_BIN, "-mon"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        const LeftEnder leftEnded = LeftEnder::naming(dir / "sleeper", "sleeper");
        // The leftover loops on short sleeps: ended, it leaves nothing for long.
        writeScript(dir / "sleeper", "#!/bin/sh\nwhile :; do sleep 1; done\n");
        writeScript(dir / "dmidecode", "#!/bin/sh\nsetsid -f " + dir / "sleeper" + "\necho call >> " +
                                           dir / "calls" + "\necho stand-in answer\n");
        ProgramCall call =
            programCall(c.words[0], std::vector<std::string>(c.words.begin() + 1, c.words.end()),
                        withStandIns(dir), dir.path());
        std::vector<pid_t> left;
        bool looked = false;
        call.actions.push_back({"ZOR started.", 0, [&](pid_t pid) {
                                    looked = true;
                                    waitUntil(
                                        [&] { return (left = processesNaming(dir / "sleeper")).empty(); });
                                    const std::vector<pid_t> kids = childrenOf(pid);
                                    const pid_t runPid = c.forks ? (kids.size() == 1 ? kids[0] : 0) : pid;
                                    if (runPid > 0) ::kill(runPid, SIGINT);
                                }});
        const ProgramRun run = runProgram(call);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_TRUE(looked) << "the run did not start";
        EXPECT_EQ(linesIn(dir / "calls"), 3u) << "the stand-in did not run as every BIOS fact's command";
        EXPECT_EQ(left, std::vector<pid_t>{}) << "what the host-fact commands left lives on";
    }
}

#endif

}  // namespace
