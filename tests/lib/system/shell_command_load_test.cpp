// The shell command runner's deadline: a command still running then is ended with everything
// it started and gives no line, even one it printed; a command done before it answers as it
// would without one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

using ShellClock = ShellCommand::Clock;
using End = ShellCommand::End;

// The deadlines a hanging command is tried with, shortest first. A try tells only once the
// command reached its hang before the deadline; on a loaded machine that may need a longer one.
constexpr std::chrono::milliseconds kDeadlineTries[] = {
    std::chrono::milliseconds(200), std::chrono::milliseconds(1000), std::chrono::milliseconds(5000)};

// Every command here would otherwise run for 1000 s.
TEST(ShellCommandDeadline, EndsTheCommandAndAllItStartedWithNoLine) {
    // The shell of a command, or of a child of it, that writes its id and its child's, then waits.
    const std::string hangs = recordedJob("sleep 1000") + kRecordOwnId + "; wait";
    struct Case {
        const char* name;
        std::string script;  // writes the ids of its processes to $PIDS, then hangs
        size_t ids;          // how many it writes before it hangs
        bool descriptor;     // whether the stop gives a descriptor to wait on
    } cases[] = {
        {"never ends", hangs, 2, true},
        // Its answer may not be whole: the line does not count.
        {"prints its line then hangs", "echo answer; " + hangs, 2, true},
        {"prints part of a line then hangs", "printf part; " + hangs, 2, true},
        {"a grandchild holds the pipe",
         "export PIDS; " + recordedJob("sh -c '" + recordedJob("sleep 1000", "inner") + "wait'", "outer") +
             kRecordOwnId + "; wait",
         3, true},
        // Out of the group's reach: each comes to the runner once its parent is killed.
        {"a child in a session of its own, with a child",
         "export PIDS; setsid sh -c '" + hangs + "' & " + kRecordOwnId + "; wait", 3, true},
        // The stop is looked at now and then; the deadline still ends the wait at once.
        {"stop without a descriptor", "trap '' TERM INT HUP; " + hangs, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        FakeStop stop(c.descriptor);
        const size_t descriptors = openDescriptors();
        std::vector<pid_t> started;
        bool hung = false;
        for (std::chrono::milliseconds bound : kDeadlineTries) {
            // Each try writes to files of its own: a job's mark of a try before is no mark of its.
            const std::string pids = dir / ("pids." + std::to_string(bound.count()));
            std::string line = "unchanged";
            const ShellCommand::Deadline deadline = ShellClock::now() + bound;
            // Should the deadline not end it, the stop does, well after it.
            std::atomic<bool> done{false};
            std::thread watchdog([&] {
                if (!waitUntil([&] { return done.load(); }, bound + kStateWait)) stop.request();
            });
            EXPECT_EQ(ShellCommand::read("PIDS=" + pids + "; " + c.script, &line, &stop, deadline),
                      End::OutOfTime);
            const ShellClock::time_point ended = ShellClock::now();
            done = true;
            watchdog.join();
            EXPECT_EQ(line, "unchanged");
            EXPECT_GE(ended, deadline) << "given up on before the deadline";
            EXPECT_LT(ended - deadline, std::chrono::seconds(2)) << "not ended at the deadline";
            const std::vector<pid_t> ids = pidsIn(pids);
            started.insert(started.end(), ids.begin(), ids.end());
            hung = ids.size() == c.ids;
            if (hung) break;
        }
        EXPECT_TRUE(hung) << "the command never reached its hang before the deadline";
        expectNothingLeft(started, descriptors);
    }
}

// A command that ends is not waited on until the deadline, nor is a process it left holding the
// pipe; the leftover, in the command's group or out of it, is ended and collected with it.
TEST(ShellCommandDeadline, CommandsDoneBeforeItAnswerAtOnce) {
    struct Case {
        std::string script;
        End end;
        const char* line;
    } cases[] = {
        {"echo answer", End::Line, "answer"},
        {"true", End::NoLine, "unchanged"},
        {recordedJob("sleep 1000") + "echo answer", End::Line, "answer"},
        {recordedJob("sleep 1000"), End::NoLine, "unchanged"},
        {"export PIDS; setsid sh -c '" + kRecordOwnId +
             "; exec sleep 1000' & until [ -s $PIDS ]; do sleep 0.01; done; " + "echo answer",
         End::Line, "answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        FixtureRoot dir;
        const size_t descriptors = openDescriptors();
        std::string line = "unchanged";
        const ShellCommand::Deadline deadline = ShellClock::now() + kStateWait;
        EXPECT_EQ(ShellCommand::read("PIDS=" + dir / "pids" + "; " + c.script, &line, nullptr, deadline),
                  c.end);
        EXPECT_LT(ShellClock::now(), deadline) << "waited for the deadline";
        EXPECT_EQ(line, c.line);
        expectNothingLeft(pidsIn(dir / "pids"), descriptors);
    }
}

}  // namespace
