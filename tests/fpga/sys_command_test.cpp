#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SysCommand.h"

using FpgaZOR::SysCommand;

namespace {

struct CommandCase {
    const char* command;
    int status;
    std::vector<std::string> lines;
};

TEST(SysCommand, StatusAndLinesPerCommand) {
    const CommandCase cases[] = {
        {"", 0, {}},
        {"true", 0, {}},
        {"exit 1", 256, {}},
        {"echo partial; exit 3", 768, {"partial\n"}},
        {"printf 'a\\nb\\n'", 0, {"a\n", "b\n"}},
        {"printf 'a\\n\\nb'", 0, {"a\n", "\n", "b"}},
        {"printf '%5000s\\n' '' | tr ' ' x", 0, {std::string(4095, 'x'), std::string(905, 'x') + "\n"}},
    };
    for (const CommandCase& c : cases) {
        SysCommand command(c.command);
        EXPECT_EQ(c.status, command.ExecuteSync()) << c.command;
        EXPECT_EQ(c.lines, command.GetResult()) << c.command;
    }
}

// A fixed command runs from its absolute path without a shell: no search path, no
// shell syntax; its standard error is thrown away when asked.
TEST(SysCommand, ArgumentVectorRunsWithoutShell) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool discardErrors;
        int status;
        std::vector<std::string> lines;
        std::string err;
    } cases[] = {
        {"arguments passed as they are", {"/bin/echo", "a;b", "$HOME", "*"}, false, 0, {"a;b $HOME *\n"}, ""},
        {"status of the program", {"/bin/false"}, false, 256, {}, ""},
        {"no search path", {"echo", "x"}, false, 127 << 8, {}, ""},
        {"errors kept", {"/bin/sh", "-c", "echo e >&2; echo o"}, false, 0, {"o\n"}, "e\n"},
        {"errors thrown away", {"/bin/sh", "-c", "echo e >&2; echo o"}, true, 0, {"o\n"}, ""},
        {"nothing to run", {}, false, 0, {}, ""},
    };
    for (const auto& c : cases) {
        SysCommand command(c.arguments, c.discardErrors);
        testing::internal::CaptureStderr();
        const int status = command.ExecuteSync();
        EXPECT_EQ(c.err, testing::internal::GetCapturedStderr()) << c.name;
        EXPECT_EQ(c.status, status) << c.name;
        EXPECT_EQ(c.lines, command.GetResult()) << c.name;
    }
}

TEST(SysCommand, SecondRunAppendsToFirst) {
    SysCommand command("printf 'one\\ntwo\\n'");
    ASSERT_EQ(0, command.ExecuteSync());
    ASSERT_EQ(0, command.ExecuteSync());
    EXPECT_EQ((std::vector<std::string>{"one\n", "two\n", "one\n", "two\n"}), command.GetResult());
}

// The program's descriptors on the runner's pipe, seen by the command itself: each
// must be close-on-exec, or every process the program starts meanwhile inherits it.
TEST(SysCommand, PipeIsNotInheritedByOtherChildren) {
    SysCommand command(
        "me=$(readlink /proc/$$/fd/1); for f in /proc/$PPID/fd/*; do "
        "if [ \"$(readlink $f)\" = \"$me\" ]; then grep '^flags' /proc/$PPID/fdinfo/${f##*/}; fi; done");
    ASSERT_EQ(0, command.ExecuteSync());
    ASSERT_FALSE(command.GetResult().empty());
    for (const std::string& line : command.GetResult()) {
        const long flags = std::strtol(line.c_str() + line.find_first_of("0123456789"), nullptr, 8);
        EXPECT_TRUE(flags & O_CLOEXEC) << line;
    }
}

// The status is the command's, whatever the program does with SIGCHLD: ignored, no
// zombies wanted, or a handler that waits for any child.
void reapAll(int) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST(SysCommand, StatusRightWhateverSigchldDisposition) {
    struct Disposition {
        const char* name;
        void (*handler)(int);
        int flags;
    };
    const Disposition dispositions[] = {
        {"ignored", SIG_IGN, 0},
        {"no zombies", SIG_DFL, SA_NOCLDWAIT},
        {"reaping handler", reapAll, SA_RESTART},
    };
    const CommandCase commands[] = {
        {"exit 3", 768, {}},
        {"true", 0, {}},
        // The shell's own wait for a program it ran must work too.
        {"/bin/false; exit $(($? + 4))", 5 << 8, {}},
        {"echo out", 0, {"out\n"}},
    };
    for (const Disposition& d : dispositions) {
        struct sigaction wanted {
        }, old{};
        wanted.sa_handler = d.handler;
        wanted.sa_flags = d.flags;
        ASSERT_EQ(0, sigaction(SIGCHLD, &wanted, &old));
        for (const CommandCase& c : commands) {
            SysCommand command(c.command);
            EXPECT_EQ(c.status, command.ExecuteSync()) << d.name << ": " << c.command;
            EXPECT_EQ(c.lines, command.GetResult()) << d.name << ": " << c.command;
        }
        sigaction(SIGCHLD, &old, nullptr);
    }
}

// A command begins as one run from a shell does, whatever the program blocks or ignores (zor
// blocks its stop signals and ignores SIGPIPE): nothing blocked and no classic signal ignored
// (those above 31 are the C library's own, which it keeps for itself), so that a hung tool
// still dies of SIGTERM and Ctrl-C. Both forms, as the shell's and as insmod's.
TEST(SysCommand, CommandsBeginWithTheDefaultSignalState) {
    struct sigaction ignore {
    }, before[2]{};
    ignore.sa_handler = SIG_IGN;
    const int ignored[] = {SIGPIPE, SIGUSR1};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(0, sigaction(ignored[i], &ignore, &before[i]));
    SysCommand forms[] = {SysCommand("grep '^Sig' /proc/self/status"),
                          SysCommand({"/bin/grep", "^Sig", "/proc/self/status"}, false)};
    std::thread([&] {
        sigset_t stops;
        sigemptyset(&stops);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        for (SysCommand& form : forms) EXPECT_EQ(0, form.ExecuteSync());
    }).join();
    for (int i = 0; i < 2; ++i) sigaction(ignored[i], &before[i], nullptr);
    for (const SysCommand& form : forms) {
        std::string shown;
        unsigned long long blocked = ~0ULL, ignoredSet = ~0ULL;
        for (const std::string& line : form.GetResult()) {
            shown += line;
            std::sscanf(line.c_str(), "SigBlk: %llx", &blocked);
            std::sscanf(line.c_str(), "SigIgn: %llx", &ignoredSet);
        }
        EXPECT_EQ(blocked, 0u) << shown;
        EXPECT_EQ(ignoredSet & 0x7FFFFFFFu, 0u) << shown;
    }
}

TEST(SysCommand, PipeThatCannotBeOpenedGivesMinus73) {
    // Without free descriptors the pipe cannot be made; tried in a child to keep ours.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NOFILE, &none);
        SysCommand command("true");
        const int result = command.ExecuteSync();
        _exit(result == -73 && command.GetResult().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
