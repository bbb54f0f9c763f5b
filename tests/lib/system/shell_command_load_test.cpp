// The shell command runner's deadline: a command still running then is ended with everything
// it started and gives no line, even one it printed; a command done before it answers as it
// would without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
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
// pipe; the leftover, in the command's group or out of it, is ended and collected with it. A
// command ends of its own signals as any command does: the SIGPIPE of its write once its line
// has been read, its own kill.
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
        {"while :; do echo answer; done", End::Line, "answer"},
        {"echo answer; kill -TERM $$; exec sleep 1000", End::Line, "answer"},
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

// The process id namespace a process is in, as its /proc names it; empty when it is gone.
std::string pidNamespaceOf(pid_t pid) {
    char link[64];
    const ssize_t got = ::readlink(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), link, sizeof link);
    return got > 0 ? std::string(link, size_t(got)) : std::string();
}

// A process put into the process id namespace of `member` (an id this process sees) by a
// helper of the test outside it, its parent: killed when the namespace ends, it stays in it,
// uncollected, and so holds back the namespace's end until the helper ends and collects it
// at release(), or at the end of the scope, passed or failed.
class HeldInNamespace {
public:
    explicit HeldInNamespace(pid_t member) {
        const std::string space = "/proc/" + std::to_string(member) + "/ns/pid";
        int ids[2];
        if (::pipe2(m_release, O_CLOEXEC) != 0) return;
        if (::pipe2(ids, O_CLOEXEC) != 0) return;
        m_helper = ::fork();
        if (m_helper == 0) {
            ::close(ids[0]);
            ::close(m_release[1]);
            hold(space.c_str(), ids[1], m_release[0]);
        }
        ::close(ids[1]);
        ::close(m_release[0]);
        m_release[0] = -1;
        if (m_helper < 0 || ::read(ids[0], &m_held, sizeof m_held) != ssize_t(sizeof m_held)) m_held = -1;
        ::close(ids[0]);
    }
    ~HeldInNamespace() { release(); }
    HeldInNamespace(const HeldInNamespace&) = delete;
    HeldInNamespace& operator=(const HeldInNamespace&) = delete;

    // Its id as this process sees it; -1 when it could not be put there.
    pid_t held() const { return m_held; }

    void release() {
        for (int& end : m_release)
            if (end >= 0) ::close(end);
        m_release[0] = m_release[1] = -1;
        if (m_helper > 0) ::waitpid(m_helper, nullptr, 0);
        m_helper = -1;
    }

private:
    // The helper: only calls that are safe after a fork.
    [[noreturn]] static void hold(const char* space, int idOut, int releaseIn) {
        const int fd = ::open(space, O_RDONLY | O_CLOEXEC);
        pid_t held = -1;
        if (fd >= 0 && ::setns(fd, CLONE_NEWPID) == 0) held = ::fork();
        if (held == 0)
            for (;;) ::pause();
        const bool told = ::write(idOut, &held, sizeof held) == ssize_t(sizeof held);
        char none;
        while (::read(releaseIn, &none, 1) < 0 && errno == EINTR) {
        }
        if (held > 0) {
            ::kill(held, SIGKILL);
            ::waitpid(held, nullptr, 0);
        }
        ::_exit(told ? 0 : 1);
    }

    pid_t m_helper = -1;
    pid_t m_held = -1;
    int m_release[2] = {-1, -1};
};

// The command's end is seen when the command ends, not once all else in its namespace is gone:
// a process there that cannot be gone yet (in the field, one stuck in the kernel; here one its
// parent outside has not collected) holds back only the namespace's end.
TEST(ShellCommandDeadline, CommandsEndIsSeenBeforeItsNamespaceIsGone) {
    FixtureRoot dir;
    const std::string pids = dir / "pids";
    const std::string command = "PIDS=" + pids + "; " + kRecordOwnId + "; until [ -e " + dir / "go" +
                                " ]; do sleep 0.01; done; echo answer";
    End end = End::NoLine;
    std::string line = "unchanged";
    std::thread program(
        [&] { end = ShellCommand::read(command, &line, nullptr, ShellClock::now() + kStateWait); });
    const bool started = waitUntil([&] { return !pidsIn(pids).empty(); });
    const pid_t shell = started ? pidsIn(pids)[0] : -1;
    const std::string space = started ? pidNamespaceOf(shell) : "";
    std::unique_ptr<HeldInNamespace> held;
    if (space != pidNamespaceOf(::getpid())) held = std::make_unique<HeldInNamespace>(shell);
    const bool inIt = held && held->held() > 0 && pidNamespaceOf(held->held()) == space;
    writeFile(dir / "go", "");
    program.join();
    ASSERT_TRUE(started) << "the command did not start";
    ASSERT_NE(space, pidNamespaceOf(::getpid()))
        << "the command ran in no process id namespace of its own (the system refused it)";
    ASSERT_TRUE(inIt) << "no process could be put into the command's namespace";
    EXPECT_EQ(end, End::Line) << "the command's end was seen only with its namespace's";
    EXPECT_EQ(line, "answer");
}

}  // namespace
