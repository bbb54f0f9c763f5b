// The shell command runner of the host facts: the first line of the output, and the run's
// stop ending a command that is still running, with everything it started, at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture_root.h"
#include "process_state.h"
#include "shell_command.h"
#include "shell_command_probes.h"
#include "shell_ids.h"
#include "stop_check_fake.h"
#include "wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ShellCommand, KeepsTheFirstLineWithoutItsNewlineAndNoErrorText) {
    const std::string longLine(200, 'x');
    struct Case {
        std::string command;
        bool ok;
        std::string line;
    } cases[] = {
        {"echo hello", true, "hello"},
        {"printf 'no newline'", true, "no newline"},  // the last real character stays
        {"printf 'first\\nsecond\\n'", true, "first"},
        {"printf '\\n'", true, ""},
        {"true", false, "unchanged"},
        // Standard error goes nowhere: the shell's own complaint included.
        {"echo out; echo err >&2", true, "out"},
        {"zor-no-such-tool -s bios-vendor", false, "unchanged"},
        {"printf '" + longLine + "\\n'", true, std::string(127, 'x')},
        {"printf '" + std::string(127, 'y') + "\\n'", true, std::string(127, 'y')},
        // The line comes in pieces: read until its newline.
        {"printf 'a'; sleep 0.05; printf 'b\\nc\\n'", true, "ab"},
        // Nothing to read on standard input: the command is not left waiting for a terminal.
        {"cat; echo after", true, "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string line = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(ShellCommand::firstLine(c.command, &line), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(line, c.line);
    }
}

// A stop asked for while the command runs ends it within a moment however it behaves, with
// what it started: nothing is left running, the command is collected and no descriptor stays
// open. Every command here would otherwise run for 30 s.
TEST(ShellCommand, StopEndsTheCommandAndAllItStartedAtOnce) {
    struct Case {
        const char* name;
        std::string script;  // writes the ids of its processes to $PIDS, then runs on
        size_t processes;    // how many ids it writes
        bool ok;             // whether its line came before the stop
        bool descriptor;     // whether the stop gives a descriptor to wait on
    } cases[] = {
        // clang-format off
        {"sleeps", kRecordOwnId + "; sleep 30", 1, false, true},
        {"ignores TERM, INT and HUP", "trap '' TERM INT HUP; " + kRecordOwnId + "; sleep 30", 1, false, true},
        {"leaves a child sleeping", recordedJob("sleep 30") + kRecordOwnId + "; sleep 30", 2, false, true},
        {"lingers after its line", "echo answer; " + kRecordOwnId + "; sleep 30", 1, true, true},
        {"stop without a descriptor", "trap '' TERM; " + recordedJob("sleep 30") + kRecordOwnId + "; wait", 2, false, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        const std::string pids = dir / "pids";
        FakeStop stop(c.descriptor);
        const size_t descriptors = openDescriptors();
        Clock::time_point asked{};
        // Asks for the stop once the script has written its last id (its own).
        std::thread stopper([&] {
            waitUntil([&] { return pidsIn(pids).size() >= c.processes; });
            asked = Clock::now();
            stop.request();
        });
        std::string line = "unchanged";
        const bool ok = ShellCommand::firstLine("PIDS=" + pids + "; " + c.script, &line, &stop);
        const Clock::time_point ended = Clock::now();
        stopper.join();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(line, c.ok ? "answer" : "unchanged");
        EXPECT_LT(ended - asked, std::chrono::seconds(2)) << "the stop did not end the command";
        const std::vector<pid_t> started = pidsIn(pids);
        ASSERT_FALSE(started.empty());
        expectNothingLeft(started, descriptors);
    }
}

// A stop seen only once the command's line is in the pipe, as a loaded machine may first let
// the reader look: the line came before the stop and is the answer.
TEST(ShellCommand, LineWrittenBeforeTheStopIsSeenIsKept) {
    // Not asked for when the command starts; asked for once the command has written its line
    // and then its id, waited for by the first look after that.
    class StopAfterTheLine : public StopCheck {
    public:
        explicit StopAfterTheLine(const std::string& pids) : m_pids(pids) {}
        bool requested() const override {
            if (m_looks++ == 0) return false;
            return waitUntil([&] { return !pidsIn(m_pids).empty(); });
        }
        int stopDescriptor() const override { return -1; }

    private:
        std::string m_pids;
        mutable int m_looks = 0;
    };
    FixtureRoot dir;
    const std::string pids = dir / "pids";
    StopAfterTheLine stop(pids);
    const size_t descriptors = openDescriptors();
    std::string line = "unchanged";
    EXPECT_TRUE(ShellCommand::firstLine("PIDS=" + pids + "; echo answer; " + kRecordOwnId + "; sleep 30",
                                        &line, &stop));
    EXPECT_EQ(line, "answer");
    expectNothingLeft(pidsIn(pids), descriptors);
}

// Once the stop is asked for or the deadline has passed, a command is not even started.
TEST(ShellCommand, StopAskedForOrDeadlinePassedStartsNothing) {
    struct Case {
        const char* name;
        bool stopped;
        ShellCommand::Deadline deadline;
        ShellCommand::End end;
    } cases[] = {
        {"stop asked for", true, ShellCommand::Deadline::max(), ShellCommand::End::Stopped},
        {"deadline passed", false, Clock::now(), ShellCommand::End::OutOfTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        FakeStop stop(true);
        if (c.stopped) stop.request();
        std::string line = "unchanged";
        EXPECT_EQ(ShellCommand::read("touch " + dir / "ran" + "; echo ran", &line, &stop, c.deadline), c.end);
        EXPECT_EQ(line, "unchanged");
        EXPECT_NE(::access((dir / "ran").c_str(), F_OK), 0) << "the command ran";
    }
}

// What a command leaves behind, a process holding its output open included, neither holds the
// reading once the command has ended nor outlives it.
TEST(ShellCommand, LeftoversNeitherHoldTheReadingNorOutliveTheCommand) {
    struct Case {
        std::string script;
        bool ok;
        const char* line;
    } cases[] = {
        {recordedJob("sleep 30"), false, "unchanged"},
        {recordedJob("sleep 30") + "echo answer", true, "answer"},
        {recordedJob("sh -c \"trap '' TERM; sleep 30\"") + "echo answer", true, "answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        FixtureRoot dir;
        std::string line = "unchanged";
        const auto start = Clock::now();
        EXPECT_EQ(ShellCommand::firstLine("PIDS=" + dir / "pids" + "; " + c.script, &line), c.ok);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "waited for the leftover";
        EXPECT_EQ(line, c.line);
        const std::vector<pid_t> left = pidsIn(dir / "pids");
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(aliveAfter(left), std::vector<pid_t>{}) << "left running";
    }
}

// The tool blocks its stop signals and ignores SIGPIPE; the command gets the defaults (so it
// dies of them as any command does) and a group of its own (so its whole group can be ended
// and a Ctrl-C meant for the tool is the tool's to handle).
TEST(ShellCommand, RunsInAGroupOfItsOwnWithTheDefaultSignalActions) {
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    std::string signals, group, endless;
    Clock::duration endlessTook{};
    std::thread([&] {
        sigset_t stops;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        EXPECT_TRUE(ShellCommand::firstLine("grep -E '^Sig(Blk|Ign)' /proc/self/status | tr '\\t\\n' '  '",
                                            &signals));
        EXPECT_TRUE(ShellCommand::firstLine(
            "PIDS=/dev/null; " + kRecordOwnId + "; echo $me $(cut -d ' ' -f 5 /proc/self/stat)", &group));
        // Writes on after its line until the closed pipe ends it (ten seconds at most here).
        const auto start = Clock::now();
        EXPECT_TRUE(ShellCommand::firstLine("timeout 10 sh -c 'while :; do echo more; done'", &endless));
        endlessTook = Clock::now() - start;
    }).join();
    ::sigaction(SIGPIPE, &before, nullptr);
    unsigned long long blocked = ~0ULL, ignored = ~0ULL;
    ASSERT_EQ(std::sscanf(signals.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << signals;
    EXPECT_EQ(blocked, 0u) << signals;
    // Above the 31 classic signals are the C library's own, which it keeps for itself.
    EXPECT_EQ(ignored & 0x7FFFFFFFu, 0u) << signals;
    EXPECT_EQ(endless, "more");
    EXPECT_LT(endlessTook, std::chrono::seconds(5))
        << "a command writing on was not ended by the closed pipe";
    std::istringstream words(group);
    pid_t shell = 0, itsGroup = 0;
    words >> shell >> itsGroup;
    EXPECT_EQ(itsGroup, shell) << group;
    EXPECT_NE(itsGroup, ::getpgrp());
}

}  // namespace
