// A host-fact command's keeper: what the command starts, out of its group too, ends with it,
// even when the program is killed in the middle; nothing else is ever ended, whatever
// children the program has or comes to have, and the program's own subreaper setting stays
// as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixture_root.h"
#include "process_state.h"
#include "shell_command.h"
#include "shell_ids.h"
#include "stop_check_fake.h"
#include "wait_until.h"

namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// In a forked process: lives while `parent` is its parent, after waiting (a while at most) to
// become its child, as an orphan does once its go-between has ended; gone by itself once the
// test is, with nothing else of the test's run. Only calls that are safe after a fork.
[[noreturn]] void liveWhileChildOf(pid_t parent) {
    for (int i = 0; i < 20000 && ::getppid() != parent; ++i) ::usleep(1000);
    while (::getppid() == parent) ::usleep(10000);
    ::_exit(0);
}

// A child of this process that is no part of any command.
pid_t forkOwn() {
    const pid_t self = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) liveWhileChildOf(self);
    return pid;
}

// A process whose parent ends at once: an orphan for the nearest subreaper, this process when
// it is one (as every orphan of a container is its process 1's).
pid_t orphanOwn() {
    int ids[2];
    if (::pipe2(ids, O_CLOEXEC) != 0) return -1;
    const pid_t self = ::getpid();
    const pid_t between = ::fork();
    if (between == 0) {
        const pid_t orphan = ::fork();
        if (orphan == 0) liveWhileChildOf(self);
        ::_exit(::write(ids[1], &orphan, sizeof orphan) == ssize_t(sizeof orphan) ? 0 : 1);
    }
    ::close(ids[1]);
    pid_t orphan = -1;
    if (between < 0 || ::read(ids[0], &orphan, sizeof orphan) != ssize_t(sizeof orphan)) orphan = -1;
    ::close(ids[0]);
    if (between > 0) ::waitpid(between, nullptr, 0);
    return orphan;
}

int subreaper() {
    int value = -1;
    ::prctl(PR_GET_CHILD_SUBREAPER, &value);
    return value;
}

// A command that leaves a process in a session of its own (out of its group's reach) and
// writes its id to $PIDS, says it is ready, waits for the go (a while at most) and answers.
std::string leavingCommand(const FixtureRoot& dir) {
    return "export PIDS=" + dir / "pids" + "; setsid sh -c '" + kRecordOwnId + "; exec sleep 1000' & " +
           "until [ -s $PIDS ]; do sleep 0.01; done; : > " + dir / "ready" + "; n=0; until [ -e " +
           dir / "go" + " ] || [ $n -ge 2000 ]; do sleep 0.01; n=$((n+1)); done; " + "echo answer";
}

// How a process of the program's own, no part of the command, comes to be its child.
enum class Own { Before, ForkedMeanwhile, OrphanedMeanwhile };

TEST(ShellCommandKeeper, EndsAllTheCommandStartedAndNothingElse) {
    struct Case {
        const char* name;
        Own own;
        bool subreaper;  // whether the program is a subreaper of its own
    } cases[] = {
        {"a child of its own since before the command (a job of a wrapper that ran it)", Own::Before, false},
        {"a child another thread forks while the command runs", Own::ForkedMeanwhile, false},
        {"an orphan given to it, a subreaper, while the command runs (a container's process 1)",
         Own::OrphanedMeanwhile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        const LeftEnder leftEnded(dir / "pids", "sleep");
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, c.subreaper ? 1 : 0), 0);
        pid_t own = -1;
        // Its own child, ended at the end of the case, passed or failed.
        const std::unique_ptr<pid_t, void (*)(pid_t*)> ownEnded(&own, [](pid_t* pid) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
            if (*pid <= 0) return;
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        });
        if (c.own == Own::Before) own = forkOwn();
        if (c.own == Own::Before) writeFile(dir / "go", "");
        std::thread arrival([&] {
            if (c.own == Own::Before || !waitUntil([&] { return exists(dir / "ready"); })) return;
            own = c.own == Own::ForkedMeanwhile ? forkOwn() : orphanOwn();
            // An orphan is handed over once its go-between has ended.
            waitUntil([&] { return parentOf(own) == ::getpid(); });
            writeFile(dir / "go", "");
        });
        std::string line;
        EXPECT_TRUE(ShellCommand::firstLine(leavingCommand(dir), &line));
        arrival.join();
        EXPECT_EQ(line, "answer");
        ASSERT_GT(own, 0) << "no process of its own was made";
        EXPECT_EQ(parentOf(own), ::getpid()) << "the process of its own is not its child";
        EXPECT_TRUE(alive(own)) << "a process the command did not start was ended";
        const std::vector<pid_t> left = pidsIn(dir / "pids");
        EXPECT_EQ(left.size(), 1u);
        EXPECT_EQ(aliveAfter(left), std::vector<pid_t>{})
            << "what the command left out of its group lives on";
        EXPECT_EQ(subreaper(), c.subreaper ? 1 : 0) << "the program's own subreaper setting was changed";
    }
}

// The program killed with signal 9 while the command runs: its keeper ends what the command
// started all the same, however it learns of the end (a worker the program forked meanwhile
// may hold a copy of every descriptor the program had).
TEST(ShellCommandKeeper, WhatTheCommandStartedEndsWithAProgramKilledMidCommand) {
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "with a worker forked while the command runs" : "alone");
        FixtureRoot dir;
        const LeftEnder leftEnded(dir / "pids", "sleep");
        // The worker lives until the end of this pipe's write side, the test's alone once the
        // program is killed: it ends with the case, passed or failed, or with the test.
        int held[2];
        ASSERT_EQ(::pipe2(held, O_CLOEXEC), 0);
        const std::unique_ptr<int[], void (*)(int*)> heldClosed(held, [](int* fds) {
            ::close(fds[0]);
            ::close(fds[1]);
        });
        const std::string command = "export PIDS=" + dir / "pids" + "; setsid sh -c '" + kRecordOwnId +
                                    "; exec sleep 1000' & " + recordedJob("sleep 1000") + kRecordOwnId +
                                    "; until [ $(wc -w < $PIDS) -ge 3 ]; do sleep 0.01; done; : > " +
                                    dir / "ready" + "; wait";
        const pid_t self = ::getpid();
        const pid_t program = ::fork();
        if (program == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != self) ::_exit(1);
            if (worker)
                std::thread([&] {
                    while (!exists(dir / "ready")) ::usleep(1000);
                    // Holds what the program had until the test is done.
                    if (::fork() == 0) {
                        char none;
                        ::close(held[1]);
                        while (::read(held[0], &none, 1) < 0 && errno == EINTR) {
                        }
                        ::_exit(0);
                    }
                    writeFile(dir / "worker", "");
                }).detach();
            std::string line;
            ShellCommand::firstLine(command, &line);
            ::_exit(0);
        }
        ASSERT_GT(program, 0);
        const bool ready =
            waitUntil([&] { return exists(dir / "ready") && (!worker || exists(dir / "worker")); });
        ::kill(program, SIGKILL);
        ::waitpid(program, nullptr, 0);
        ASSERT_TRUE(ready) << "the command did not start its processes";
        const std::vector<pid_t> started = pidsIn(dir / "pids");
        EXPECT_EQ(started.size(), 3u);
        EXPECT_EQ(aliveAfter(started), std::vector<pid_t>{})
            << "what the command started outlived the killed program";
    }
}

// The keeper's own end, however it comes, ends the command with all it started, however deep
// and out of its group: the keeper killed as a kill by name would (the program's name is in
// its), or stopped until the program gives up on it at its stop, or ended as it is when the
// command ends.
TEST(ShellCommandKeeper, WhatTheCommandStartedEndsWithTheKeeperHoweverItEnds) {
    enum class End { KeeperKilled, KeeperStoppedThenGivenUp, CommandEnds };
    struct Case {
        const char* name;
        End end;
        int depth;  // of the chain of processes the command leaves in a session of its own
    } cases[] = {
        // The command answers and ends only in the last case: the others wait until their end.
        {"the keeper killed with signal 9", End::KeeperKilled, 1},
        {"the keeper stopped, given up on at the program's stop", End::KeeperStoppedThenGivenUp, 1},
        {"a chain 60 deep left behind", End::CommandEnds, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        const LeftEnder sleepers(dir / "pids", "sleep");
        const LeftEnder chain(dir / "pids", "chain");
        // Each link writes its id, starts the next and waits for it; the last one sleeps.
        writeScript(dir / "chain", "#!/bin/sh\n" + kRecordOwnId +
                                       "\nif [ $1 -gt 1 ]; then \"$0\" $(($1 - 1)) & wait; else : > " +
                                       dir / "ready" + "; exec sleep 1000; fi\n");
        const std::string command =
            "export PIDS=" + dir / "pids" + "; setsid -f " + dir / "chain" + " " + std::to_string(c.depth) +
            "; " + recordedJob("sleep 1000") + kRecordOwnId + "; until [ -e " + dir / "ready" +
            " ]; do sleep 0.01; done; " + (c.end == End::CommandEnds ? "echo answer" : "wait");
        FakeStop stop(true);
        std::string line;
        bool ok = false;
        std::thread program([&] { ok = ShellCommand::firstLine(command, &line, &stop); });
        const bool ready = waitUntil(
            [&] { return exists(dir / "ready") && pidsIn(dir / "pids").size() >= size_t(c.depth) + 2; });
        const pid_t keeper = childNamed(::getpid(), "zor-keeper");
        if (c.end == End::KeeperKilled && keeper > 0) ::kill(keeper, SIGKILL);
        if (c.end == End::KeeperStoppedThenGivenUp && keeper > 0) ::kill(keeper, SIGSTOP);
        // A command that never got ready waits on: the stop ends it.
        if (c.end != End::CommandEnds || !ready) stop.request();
        program.join();
        ASSERT_TRUE(ready) << "the command did not start its processes";
        EXPECT_GT(keeper, 0) << "no keeper found";
        EXPECT_EQ(ok, c.end == End::CommandEnds);
        const std::vector<pid_t> started = pidsIn(dir / "pids");
        EXPECT_EQ(started.size(), size_t(c.depth) + 2);
        EXPECT_EQ(aliveAfter(started), std::vector<pid_t>{})
            << "what the command started outlived its keeper";
        EXPECT_FALSE(alive(keeper)) << "the keeper was left";
    }
}

}  // namespace
