// The real machine's hold: one holder at a time, named to whoever is refused, gone with its
// holder however it ends (its forked loads do not keep it), and never taken through
// something planted at the lock file's path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <string>

#include "fixture_root.h"
#include "linux/server_lock_file.h"
#include "server_holder.h"

namespace {

// Tries the hold in a child of its own, so that this test process never keeps one.
ServerHold tryHold(const std::string& path) {
    int answer[2];
    if (::pipe(answer) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const ServerHold hold = holdServerLockFile(path);
        const int words[2] = {int(hold.outcome), int(hold.holder)};
        ::_exit(::write(answer[1], words, sizeof words) == ssize_t(sizeof words) ? 0 : 1);
    }
    ::close(answer[1]);
    int words[2] = {int(ServerHold::Outcome::Failed), 0};
    const bool read = ::read(answer[0], words, sizeof words) == ssize_t(sizeof words);
    ::close(answer[0]);
    ::waitpid(pid, nullptr, 0);
    ServerHold hold;
    if (!read) return hold;
    hold.outcome = ServerHold::Outcome(words[0]);
    hold.holder = words[1];
    return hold;
}

TEST(ServerLockFile, OneHolderAtATimeNamedToTheRefusedAndGoneWithItsHolder) {
    FixtureRoot dir;
    const std::string path = dir / "zor.lock";
    ServerHolder first(path, false);
    ASSERT_TRUE(first.held());
    const ServerHold refused = tryHold(path);
    EXPECT_EQ(refused.outcome, ServerHold::Outcome::Busy);
    EXPECT_EQ(refused.holder, first.pid());
    EXPECT_EQ(serverHoldRefusal(refused), "Error: this server is held by another run (process " +
                                              std::to_string(first.pid()) + "); nothing was changed.");
    first.end();
    EXPECT_EQ(tryHold(path).outcome, ServerHold::Outcome::Held) << "a killed holder left its hold behind";
}

TEST(ServerLockFile, LoadsOfAKilledHolderDoNotKeepItsHold) {
    FixtureRoot dir;
    const std::string path = dir / "zor.lock";
    ServerHolder run(path, true);
    ASSERT_TRUE(run.held());
    run.end();
    ASSERT_TRUE(run.loadAlive());
    EXPECT_EQ(tryHold(path).outcome, ServerHold::Outcome::Held);
}

TEST(ServerLockFile, WhatIsPlantedAtThePathIsRefusedNeverFollowedOrWaitedOn) {
    FixtureRoot dir;
    const std::string target = dir.text("target", "kept");
    struct Planted {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    const Planted planted[] = {
        {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"missing directory", [](const std::string&) {}},
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name);
        const std::string path =
            dir / (std::string(p.name) == "missing directory" ? "none/zor.lock" : p.name);
        p.plant(path);
        const ServerHold hold = holdServerLockFile(path);
        EXPECT_EQ(hold.outcome, ServerHold::Outcome::Failed);
        EXPECT_NE(hold.error.find(path), std::string::npos) << hold.error;
        EXPECT_EQ(serverHoldRefusal(hold).rfind("Error: this server cannot be held for the run (", 0), 0u);
    }
    EXPECT_EQ(dir.read("target"), "kept");
}

// Whether this process has a controlling terminal.
bool hasControllingTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// A terminal at the lock file's path, met by a run that has none (a session leader started
// by a service): the path is refused, and the terminal never becomes the run's, which would
// hand it the terminal's hang-up and keyboard signals. A device node made with mknod is no
// terminal that opens; the pty itself is bound there, in a mount namespace of the child's own.
TEST(ServerLockFile, TerminalPlantedAtThePathNeverBecomesTheRunsTerminal) {
    FixtureRoot dir;
    const std::string path = dir.file("zor.lock", 0);  // where the terminal is bound
    enum Outcome { Refused, BecameItsTerminal, NotRefused, NoTerminal, NoNamespace, NoSession };
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const bool made = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0;
        const char* slave = made ? ::ptsname(master) : nullptr;
        if (!slave) ::_exit(NoTerminal);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(slave, path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(NoNamespace);
        if (::setsid() < 0 || hasControllingTerminal()) ::_exit(NoSession);
        const ServerHold hold = holdServerLockFile(path);
        if (hasControllingTerminal()) ::_exit(BecameItsTerminal);
        ::_exit(hold.outcome == ServerHold::Outcome::Failed && hold.error == path + " is not a regular file"
                    ? Refused
                    : NotRefused);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const int outcome = WEXITSTATUS(status);
    ASSERT_NE(outcome, NoTerminal) << "no pseudo-terminal could be made here";
    ASSERT_NE(outcome, NoNamespace) << "no mount namespace of its own here: needs root";
    ASSERT_NE(outcome, NoSession) << "the child could not start a session without a terminal";
    EXPECT_NE(outcome, BecameItsTerminal) << "the terminal at the lock path became the run's";
    EXPECT_EQ(outcome, Refused);
}

}  // namespace
